#include "scoring/RecordingSamples.h"

#include <algorithm>
#include <cmath>
#include <ext/stdio_filebuf.h>
#include <istream>

#include "hmm/HShell.h"
#include "scoring/TextUtils.h"

namespace {

// How much louder than the background a stretch of sound is.
constexpr double kStandsOutDb = 9;
// Sound in the first 50 ms leaves the aligner no silence before the first
// word. After the last, 30 ms is enough (with 25 ms the last word's end was
// still taken for silence); a margin as wide as the start's changed the
// grades of readings with 30 to 50 ms after them, and some for the worse.
constexpr double kSilenceNeededBeforeSeconds = 0.05;
constexpr double kSilenceNeededAfterSeconds = 0.03;
// The silence put there: what the models learnt around speech (the rated
// learners' recordings hold a median 0.3 s before their first word and as
// much after their last).
constexpr double kSilenceAddedSeconds = 0.3;
// The background the silence repeats.
constexpr double kBackgroundSeconds = 0.1;

void putLittleEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::optional<RecordingSamples> RecordingSamples::read(const std::string& path) {
  auto recording = Recording::read(path);
  if (!recording || !recording->samples) return std::nullopt;
  return std::move(recording->samples);
}

std::optional<RecordingSamples> RecordingSamples::of(const std::string& bytes, const WavFormat& format) {
  if (format.formatTag != 1 || format.channels != 1 || format.bitsPerSample != 16 || format.dataBytes < 2)
    return std::nullopt;
  RecordingSamples r{format, {}};
  const auto offset = static_cast<size_t>(format.dataOffset);
  const size_t got = std::min(static_cast<size_t>(format.dataBytes), bytes.size() - std::min(offset, bytes.size())) &
                     ~size_t{1};
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data()) + std::min(offset, bytes.size());
  r.samples.reserve(got / 2);
  for (size_t i = 0; i < got; i += 2) r.samples.push_back(static_cast<int16_t>(raw[i] | raw[i + 1] << 8));
  if (r.samples.empty()) return std::nullopt;
  return r;
}

std::optional<Recording> Recording::read(const std::string& path,
                                         const std::function<bool(const std::optional<WavFormat>&)>& wanted) {
  // A recording in a folder the caller holds ("/proc/self/fd/N/NAME") is
  // reached from the folder's descriptor, /proc mounted or not; a learner's
  // own file may be a link, followed as any reader of it would. Only a
  // regular file, as every file the engine reads (OpenRegularFile): opening
  // a FIFO must not wait for a writer, nor a device act on its open.
  const int fd = OpenRegularFile(path.c_str(), /*followLinks=*/true);
  if (fd < 0) return std::nullopt;
  __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in | std::ios::binary);
  std::istream in(&file);
  Recording r{path, {}, WavFormat::read(in), std::nullopt};
  if (wanted && !wanted(r.format)) return std::nullopt;
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size < 0) return std::nullopt;
  r.bytes.resize(static_cast<size_t>(size));
  if (!in.read(r.bytes.data(), size)) return std::nullopt;
  if (r.format) r.samples = RecordingSamples::of(r.bytes, *r.format);
  return r;
}

int RecordingSamples::blockSamples() const {
  return std::max(1, static_cast<int>(std::lround(format.sampleRate * kLevelBlockSeconds)));
}

std::vector<double> RecordingSamples::blockVariances() const {
  const size_t n = static_cast<size_t>(blockSamples());
  std::vector<double> variances;
  for (size_t start = 0; start < samples.size(); start += n) {
    const size_t end = std::min(samples.size(), start + n);
    double sum = 0, squares = 0;
    for (size_t i = start; i < end; ++i) {
      sum += samples[i];
      squares += static_cast<double>(samples[i]) * samples[i];
    }
    const double count = static_cast<double>(end - start);
    variances.push_back(squares / count - (sum / count) * (sum / count));
  }
  return variances;
}

std::pair<size_t, size_t> RecordingSamples::soundBlocks() const { return soundBlocksOf(blockVariances()); }

std::pair<size_t, size_t> RecordingSamples::soundBlocksOf(const std::vector<double>& variances) {
  if (variances.empty()) return {0, 0};
  std::vector<double> sorted = variances;
  const auto tenth = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 10);
  std::nth_element(sorted.begin(), tenth, sorted.end());
  // Digital silence has no level to stand out of: one step of the range.
  const double threshold = std::max(*tenth, 1.0) * std::pow(10.0, kStandsOutDb / 10);
  const auto loud = [threshold](double v) { return v > threshold; };
  const auto first = std::find_if(variances.begin(), variances.end(), loud);
  if (first == variances.end()) return {0, 0};
  const auto last = std::find_if(variances.rbegin(), variances.rend(), loud).base();
  return {static_cast<size_t>(first - variances.begin()), static_cast<size_t>(last - variances.begin())};
}

std::optional<std::vector<int16_t>> RecordingSamples::withSilenceAround() const {
  const std::vector<double> variances = blockVariances();
  const auto [first, last] = soundBlocksOf(variances);
  if (first == last) return std::nullopt;
  const size_t n = static_cast<size_t>(blockSamples());
  const auto shorterThan = [this](size_t samplesOfSilence, double seconds) {
    return static_cast<double>(samplesOfSilence) < seconds * format.sampleRate;
  };
  const bool before = shorterThan(first * n, kSilenceNeededBeforeSeconds);
  const bool after = shorterThan(samples.size() - std::min(samples.size(), last * n), kSilenceNeededAfterSeconds);
  if (!before && !after) return std::nullopt;
  // The quietest stretch of the background's length, by its summed block
  // variances (a running sum over the window), but no longer than the
  // longest background before or after the sound (one 5 ms stretch when
  // there is none): in a reading cut tight the quietest 0.1 s holds quiet
  // speech, which reads as more speech wherever it is put.
  const size_t around = std::max(first, variances.size() - last);
  const size_t span = std::min(std::max<size_t>(around, 1),
                               static_cast<size_t>(std::lround(kBackgroundSeconds / kLevelBlockSeconds)));
  double sum = 0;
  for (size_t k = 0; k < span; ++k) sum += variances[k];
  size_t quietest = 0;
  double best = sum;
  for (size_t b = 1; b + span <= variances.size(); ++b) {
    sum += variances[b + span - 1] - variances[b - 1];
    if (sum < best) {
      best = sum;
      quietest = b;
    }
  }
  const auto from = samples.begin() + static_cast<std::ptrdiff_t>(quietest * n);
  const auto to = samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), (quietest + span) * n));
  const auto silence = static_cast<size_t>(std::lround(kSilenceAddedSeconds * format.sampleRate));
  std::vector<int16_t> out;
  out.reserve(samples.size() + 2 * silence);
  const auto addSilence = [&] {
    const size_t end = out.size() + silence;
    while (out.size() < end)
      out.insert(out.end(), from, from + std::min(to - from, static_cast<std::ptrdiff_t>(end - out.size())));
  };
  if (before) addSilence();
  out.insert(out.end(), samples.begin(), samples.end());
  if (after) addSilence();
  return out;
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int sampleRate) {
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string header = "RIFF";
  putLittleEndian(header, 36 + dataBytes, 4);
  header += "WAVEfmt ";
  putLittleEndian(header, 16, 4);
  putLittleEndian(header, 1, 2);  // PCM
  putLittleEndian(header, 1, 2);  // mono
  putLittleEndian(header, static_cast<uint32_t>(sampleRate), 4);
  putLittleEndian(header, static_cast<uint32_t>(sampleRate) * 2, 4);
  putLittleEndian(header, 2, 2);
  putLittleEndian(header, 16, 2);
  header += "data";
  putLittleEndian(header, dataBytes, 4);
  std::string wav = std::move(header);
  wav.reserve(wav.size() + dataBytes);
  for (int16_t s : samples) putLittleEndian(wav, static_cast<uint16_t>(s), 2);
  return writeWholeFile(path, wav);
}

bool copyRecordingForAlignment(const std::string& from, const std::string& to, const Recording* read) {
  // A value read from another file is not this one's.
  if (read && read->path != from) read = nullptr;
  std::optional<Recording> own;
  if (!read && (own = Recording::read(from))) read = &*own;
  // Copying fails as reading did, and says so.
  if (!read) return copyFile(from, to);
  if (read->samples)
    if (const auto samples = read->samples->withSilenceAround())
      return writeWav(to, *samples, read->format->sampleRate);
  return writeFile(to, read->bytes);
}
