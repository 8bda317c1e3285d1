#include "scoring/WavFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kPcm = 1;
constexpr int kFloat = 3;
// A block that names its coding by a GUID after the standard fields; the
// toolkit takes only the old tags, so such a file is refused whatever it
// holds.
constexpr int kExtensible = 0xFFFE;
// The standard fmt fields.
constexpr size_t kFmtBytes = 16;
// A writer that cannot go back to put the length in (into a pipe) leaves a
// mark in its place: a data size of 0, or of 2^31 bytes or about
// (0x7FFFFFFF, 0x80000000, 0xFFFFFFFF). No take lasts 2^27 samples (over two
// hours at 16 kHz), so a size from 2^28 bytes up that the file does not hold
// is such a mark (one it holds is a recording that long), and so is 0
// before sound: the header gives no length.
bool givesNoLength(const WavFormat& format) {
  constexpr int64_t kNoTakeBytes = int64_t{1} << 28;
  return (format.declaredBytes >= kNoTakeBytes && format.heldBytes < format.declaredBytes) ||
         (format.declaredBytes == 0 && format.heldBytes > 0);
}

// The sox line that writes the file as a recording the engine takes: plain
// 16-bit mono PCM at the rate (none where any is taken), read to its end
// where its header gives no length (else sox reads what the mark gives: no
// sample of a data size of 0).
std::string soxLine(const WavFormat& format, int sampleRate) {
  const std::string reading = givesNoLength(format) ? "--ignore-length " : "";
  const std::string rate = sampleRate == WavFormat::kAnyRate ? "" : "-r " + std::to_string(sampleRate) + " ";
  return "sox " + reading + "IN.wav " + rate + "-c 1 -b 16 OUT.wav";
}
// What to do with a file of another coding, or rate, that sox reads.
std::string convertIt(const WavFormat& format, int sampleRate) {
  return "convert it to plain 16-bit mono PCM, e.g. " + soxLine(format, sampleRate);
}

uint32_t le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The bytes of an open file by offset, through a few pages kept: the look
// for what follows a sound reads it once from start to end and jumps from
// chunk to chunk.
class PagedFile {
 public:
  PagedFile(std::istream& in, int64_t size) : in_(in), size_(size) {}
  // The n bytes at `at`; false past the file's end or where it cannot be read.
  bool get(int64_t at, unsigned char* out, int n) {
    if (at < 0 || n < 0 || at > size_ - n) return false;
    for (int i = 0; i < n;) {
      const Page* page = pageOf((at + i) / kPageBytes);
      if (!page) return false;
      const auto from = static_cast<size_t>((at + i) % kPageBytes);
      const size_t count = std::min(static_cast<size_t>(n - i), page->bytes.size() - from);
      std::memcpy(out + i, page->bytes.data() + from, count);
      i += static_cast<int>(count);
    }
    return true;
  }

 private:
  static constexpr int64_t kPageBytes = 4096;
  static constexpr size_t kPages = 64;
  struct Page {
    int64_t number = -1;
    std::string bytes;
  };
  const Page* pageOf(int64_t number) {
    Page& page = pages_[static_cast<size_t>(number) % kPages];
    if (page.number == number) return &page;
    page.number = -1;
    page.bytes.resize(static_cast<size_t>(std::min(kPageBytes, size_ - number * kPageBytes)));
    in_.clear();
    const auto bytes = static_cast<std::streamsize>(page.bytes.size());
    if (!in_.seekg(number * kPageBytes) || !in_.read(page.bytes.data(), bytes)) return nullptr;
    page.number = number;
    return &page;
  }
  std::istream& in_;
  const int64_t size_;
  std::array<Page, kPages> pages_;
};

// Where the sound of a data chunk that declares no size (0: a writer that
// could not seek back) ends, from `start` (just after the chunk's header)
// to the file's `end`: the first offset, a whole number of `block`s on,
// after which the file holds what a writer puts after the sound and no
// sound: chunks to the end (a LIST, an "id3 "), or its own header written
// again at the end, declaring the bytes before it. Else the end: bytes that
// cannot be told from sound are sound.
class SoundEnd {
 public:
  SoundEnd(PagedFile& file, int64_t start, int64_t end, int64_t block)
      : file_(file), start_(start), end_(end), block_(std::max<int64_t>(1, block)) {}

  int64_t find() {
    // The header again at the end names the one offset it can start at.
    std::optional<int64_t> header;
    unsigned char tail[8];
    if (file_.get(end_ - 8, tail, 8) && std::memcmp(tail, "data", 4) == 0) {
      const int64_t at = start_ + le(tail + 4, 4);
      if ((at - start_) % block_ == 0 && headerToTheEnd(at, at - start_)) header = at;
    }
    const int64_t last = header.value_or(end_);
    for (int64_t at = start_; at < last; at += block_)
      if (chunksToTheEnd(at)) return at;
    return last;
  }

 private:
  static bool printable(const unsigned char* id) {
    return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
  }
  struct Chunk {
    std::array<unsigned char, 4> id;
    int64_t end;   // after its bytes
    int64_t next;  // after its pad byte, where its size is odd
  };
  // The chunk whose header is at `at`, or nothing where no chunk's header
  // is there.
  std::optional<Chunk> chunkAt(int64_t at) {
    unsigned char head[8];
    if (!file_.get(at, head, 8) || !printable(head)) return std::nullopt;
    const uint32_t size = le(head + 4, 4);
    const int64_t end = at + 8 + static_cast<int64_t>(size);
    return Chunk{{head[0], head[1], head[2], head[3]}, end, end + (size & 1)};
  }
  // One chunk or more from `at`, the last ending at the end (its pad byte
  // there or not). What each offset gave is kept: many starts lead through
  // the same chunks.
  bool chunksToTheEnd(int64_t at) {
    std::vector<int64_t> walked;
    bool whole = false;
    for (;;) {
      const auto chunk = chunkAt(at);
      if (!chunk || chunk->end > end_) break;
      if (chunk->end == end_ || chunk->next == end_) {
        whole = true;
        break;
      }
      if (const auto known = walkedBefore_.find(at); known != walkedBefore_.end()) {
        whole = known->second;
        break;
      }
      walked.push_back(at);
      at = chunk->next;
    }
    for (const int64_t w : walked) walkedBefore_[w] = whole;
    return whole;
  }
  // "RIFF", a size, "WAVE", chunks (each padded) with a "fmt " among them,
  // then a "data" chunk's header declaring soundBytes, ending at the end.
  bool headerToTheEnd(int64_t at, int64_t soundBytes) {
    unsigned char riff[12];
    if (!file_.get(at, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
      return false;
    bool format = false;
    for (at += 12; at < end_ - 8;) {
      const auto chunk = chunkAt(at);
      if (!chunk) return false;
      format = format || std::memcmp(chunk->id.data(), "fmt ", 4) == 0;
      at = chunk->next;
    }
    unsigned char data[8];
    return at == end_ - 8 && format && file_.get(at, data, 8) && std::memcmp(data, "data", 4) == 0 &&
           le(data + 4, 4) == static_cast<uint64_t>(soundBytes);
  }

  PagedFile& file_;
  const int64_t start_, end_, block_;
  std::unordered_map<int64_t, bool> walkedBefore_;
};

}  // namespace

std::optional<WavFormat> WavFormat::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return read(in);
}

std::optional<WavFormat> WavFormat::read(std::istream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff fileSize = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  in.seekg(0);
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::optional<WavFormat> found;
  int64_t block = 1;
  // Chunks until "fmt " and then "data". A second format, or samples before
  // the format, leave what the samples are in doubt.
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return found;
    const uint32_t size = le(head + 4, 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (found) return std::nullopt;
      unsigned char fmt[kFmtBytes];
      if (size < kFmtBytes || !in.read(reinterpret_cast<char*>(fmt), kFmtBytes)) return std::nullopt;
      WavFormat f;
      f.formatTag = static_cast<int>(le(fmt, 2));
      f.channels = static_cast<int>(le(fmt + 2, 2));
      f.sampleRate = le(fmt + 4, 4);
      f.bitsPerSample = static_cast<int>(le(fmt + 14, 2));
      block = le(fmt + 12, 2);
      found = f;
      in.seekg(static_cast<std::streamoff>(size - kFmtBytes) + (size & 1), std::ios::cur);
      continue;
    }
    if (std::memcmp(head, "data", 4) == 0) {
      if (!found) return std::nullopt;
      // A header written before the recording ended may claim more.
      const std::streamoff left = fileSize - static_cast<std::streamoff>(in.tellg());
      found->declaredBytes = size;
      found->heldBytes = std::max<int64_t>(0, left);
      found->dataBytes = std::max<int64_t>(0, std::min<int64_t>(size, left));
      found->dataOffset = static_cast<int64_t>(in.tellg());
      // A size of 0 gives none: the sound is what comes before what a
      // writer puts after it.
      if (size == 0 && left > 0) {
        PagedFile file(in, fileSize);
        found->heldBytes = SoundEnd(file, found->dataOffset, fileSize, block).find() - found->dataOffset;
      }
      return found;
    }
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
  }
}

bool WavFormat::readable(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), R_OK) == 0;
}

std::string WavFormat::secondsPast(double seconds, double limit, int leastDecimals) {
  constexpr int kMostDecimals = 9;
  char text[64];
  for (int decimals = leastDecimals;; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    if (std::strtod(text, nullptr) > limit || decimals >= kMostDecimals) return text;
  }
}

std::string WavFormat::unreadable(const std::string& path) { return "cannot read the recording " + path; }

std::string WavFormat::problem(const std::string& path, int sampleRate) {
  if (!readable(path)) return unreadable(path);
  return problem(path, WavFormat::read(path), sampleRate);
}

std::string WavFormat::problem(const std::string& path, const std::optional<WavFormat>& format, int sampleRate) {
  return problem(path, format, sampleRate, sampleRate);
}

std::string WavFormat::problem(const std::string& path, const std::optional<WavFormat>& format, int sampleRate,
                               int convertRate) {
  if (!format) return path + " is not a WAV file";
  if (format->formatTag == kExtensible)
    return path + " is written as WAVE_FORMAT_EXTENSIBLE, which is not taken; " + convertIt(*format, convertRate);
  if (format->formatTag != kPcm && format->formatTag != kFloat) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(format->formatTag));
    return path + " is compressed (WAV format " + code + "), not 16-bit PCM";
  }
  if (format->channels != 1 || format->bitsPerSample != 16 || format->formatTag != kPcm)
    return path + " is not 16-bit mono; " + convertIt(*format, convertRate);
  if (sampleRate != kAnyRate && format->sampleRate != sampleRate)
    return path + " is not sampled at " + std::to_string(sampleRate / 1000) + " kHz; " +
           convertIt(*format, convertRate);
  // Said for what it is, not as a file cut short; refused all the same, as
  // the toolkit reads what a header declares.
  if (givesNoLength(*format))
    return path + "'s header gives no length: a data size of " + std::to_string(format->declaredBytes) +
           " bytes where the file holds " + std::to_string(format->heldBytes) +
           ", the mark a writer into a pipe leaves; have sox write the length, e.g. " +
           soxLine(*format, convertRate);
  // The toolkit reads the samples the header declares, or nothing.
  if (format->declaredBytes > format->dataBytes)
    return path + " is cut short: its header declares " + std::to_string(format->declaredBytes) +
           " bytes of sound, the file holds " + std::to_string(format->dataBytes);
  if (format->dataBytes < 2) return path + " holds no sound";
  return "";
}
