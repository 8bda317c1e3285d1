// sunfall-score [--type N] [MODEL_DIR WAV TEXT]: scores a 16 kHz mono WAV
// recording against its reference text with the on-device engine and prints
// the result JSON. Without arguments it scores the bundled sample with the
// bundled model folder (run from the project folder).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "scoring/EngineLog.h"
#include "scoring/ScoreEngine.h"

namespace {

constexpr const char* kDefaultModels = "resources/models";
constexpr const char* kDefaultWav = "resources/samples/good_morning.wav";
constexpr const char* kDefaultText = "good morning how are you";

// The return value 2 is the exit status for bad arguments, so the parsing in main can end with
// "return usage(...)". The --help branch ignores it and returns 0, though its text goes to
// standard error too.
int usage(const char* message) {
  std::fprintf(stderr,
               "sunfall-score: %s\n"
               "usage: sunfall-score [--verbose] [--type N] [MODEL_DIR WAV TEXT]\n"
               "  N: 0 read-aloud (default), 1 word with phonetics after a tab, 2 sentence order,\n"
               "     3 no scoring\n"
               "  without MODEL_DIR WAV TEXT the bundled sample is scored:\n"
               "  %s %s \"%s\"\n",
               message, kDefaultModels, kDefaultWav, kDefaultText);
  return 2;
}

// A readable 16-bit mono WAV file: the engine itself would only report that
// nothing could be aligned.
std::string checkWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the recording " + path;
  char header[44];
  // All 44 header bytes have to arrive, so a shorter or empty file is turned down here and the
  // fields below are read from filled memory.
  if (!in.read(header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    return path + " is not a WAV file";
  // Both fields are little-endian 16-bit numbers: bytes 0x10 0x00 give 16. The casts keep a byte
  // of 0x80 or more from becoming negative before the shift. Offsets 22 and 34 hold for a header
  // whose fmt chunk comes first.
  const int channels = static_cast<unsigned char>(header[22]) | (static_cast<unsigned char>(header[23]) << 8);
  const int bits = static_cast<unsigned char>(header[34]) | (static_cast<unsigned char>(header[35]) << 8);
  if (channels != 1 || bits != 16) return path + " is not 16-bit mono";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  int type = 0;
  bool verbose = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage("scores a recording");
      return 0;
    }
    if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--type") {
      if (i + 1 >= argc) return usage("--type needs a number");
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // An empty argument, or a tail such as the "x" of "12x", is refused. strtol answers an
      // overflow with the largest or smallest long, which the range test catches, and the range
      // keeps the cast to int exact.
      if (*argv[i] == '\0' || *end != '\0' || value < -1000 || value > 1000)
        return usage("--type needs a number");
      type = static_cast<int>(value);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return usage(("unknown option " + arg).c_str());
    } else {
      positional.push_back(arg);
    }
  }
  // The sample replaces all three arguments or none: one or two given ones end in the usage
  // message.
  if (positional.empty()) positional = {kDefaultModels, kDefaultWav, kDefaultText};
  if (positional.size() != 3) return usage("expected MODEL_DIR WAV TEXT");
  const std::string& modelDir = positional[0];
  const std::string& wav = positional[1];
  const std::string& text = positional[2];

  // With an error code these calls report failure by returning false instead of throwing, so an
  // unreadable path ends in the message below.
  std::error_code ec;
  if (!std::filesystem::is_directory(modelDir, ec)) {
    std::fprintf(stderr, "sunfall-score: no model folder at %s\n", modelDir.c_str());
    return 1;
  }
  if (!std::filesystem::is_regular_file(std::filesystem::path(modelDir) / "hmmconf" / "hmmdefs", ec)) {
    std::fprintf(stderr, "sunfall-score: %s holds no hmmconf/hmmdefs\n", modelDir.c_str());
    return 1;
  }
  if (const std::string problem = checkWav(wav); !problem.empty()) {
    std::fprintf(stderr, "sunfall-score: %s\n", problem.c_str());
    return 1;
  }
  std::filesystem::create_directories(std::filesystem::path(modelDir) / "hmmtmp", ec);

  // The engine and the toolkit talk on standard output; only the result
  // belongs there unless asked for.
  std::ostringstream quiet;
  if (!verbose) setEngineLog(&quiet);
  // Text still buffered has to leave before descriptor 1 is switched, or it would go to /dev/null.
  // The value -1 marks that nothing was switched and skips both blocks.
  std::fflush(stdout);
  const int savedStdout = verbose ? -1 : dup(STDOUT_FILENO);
  if (savedStdout >= 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ScoreEngine& engine = ScoreEngine::getInstance(modelDir);
  const std::string json = engine.getFeedback(wav, text, type, 0, "");
  if (savedStdout >= 0) {
    // What the engine left in the stdio buffer is flushed while descriptor 1 still leads to
    // /dev/null. After the dup2 it would come out in front of the JSON.
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
  }
  std::cout << json << std::endl;
  return 0;
}
