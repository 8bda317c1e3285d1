#pragma once
// The format block of a RIFF WAVE file, read without loading the samples.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

struct WavFormat {
  // How the samples are coded: 1 plain PCM, 3 floating point, 0xFFFE
  // WAVE_FORMAT_EXTENSIBLE (whatever its subformat), any other a compressed
  // coding.
  int formatTag = 0;
  // As the file gives it: any 32-bit value, so that a message names it.
  int64_t sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  // Bytes of sound in the "data" chunk (as far as the file holds them); 0
  // when there is no such chunk after the format block.
  int64_t dataBytes = 0;
  // What the chunk's header declares: more than dataBytes in a file cut short.
  int64_t declaredBytes = 0;
  // The bytes of sound the file holds after the chunk's header, whatever it
  // declares: all that follows, or, where it declares 0 (a writer into a
  // pipe), what comes before the chunks a writer puts after the sound (a
  // LIST) or its header written again at the end.
  int64_t heldBytes = 0;
  // Where those bytes start in the file.
  int64_t dataOffset = 0;

  // Nothing when the file cannot be read or has no "fmt " chunk.
  static std::optional<WavFormat> read(const std::string& path);
  // The same of a file open in `in`, read from its start.
  static std::optional<WavFormat> read(std::istream& in);
  // Any sample rate, for problem: the engine checks it against its models.
  static constexpr int kAnyRate = 0;
  // Why the file is not a recording the engine takes (unreadable, not a WAV
  // file, written as WAVE_FORMAT_EXTENSIBLE, compressed, not 16-bit mono
  // PCM, not sampled at sampleRate, cut short, without a sample), naming the
  // file; empty when it is one. A header that gives no length (the mark a
  // writer into a pipe leaves) is said for what it is: the toolkit reads
  // what a header declares, so such a file is refused too. The speech
  // toolkit reads every file this passes.
  static std::string problem(const std::string& path, int sampleRate);
  // The same of a file read already, from its format (nothing: no WAV file).
  static std::string problem(const std::string& path, const std::optional<WavFormat>& format, int sampleRate);
  // The same, the sox lines it gives writing convertRate (kAnyRate: the
  // file's own), where the caller checks the rate itself.
  static std::string problem(const std::string& path, const std::optional<WavFormat>& format, int sampleRate,
                             int convertRate);
  // A regular file this process may read.
  static bool readable(const std::string& path);
  // The problem of a file that is not.
  static std::string unreadable(const std::string& path);

  // How long the sound lasts; 0 when the format gives no bytes per second.
  double seconds() const {
    // In floating point: a rate near the 32-bit limit, times 16-bit channel
    // and bit counts, overflows even 64 bits.
    const double bytesPerSecond = static_cast<double>(sampleRate) * channels * bitsPerSample / 8;
    return bytesPerSecond > 0 ? static_cast<double>(dataBytes) / bytesPerSecond : 0.0;
  }
  // A length past a limit as a message gives it: with as many decimals (at
  // least leastDecimals) as show it is past ("120.01", where "120" would
  // seem within a limit of 120).
  static std::string secondsPast(double seconds, double limit, int leastDecimals = 0);
};
