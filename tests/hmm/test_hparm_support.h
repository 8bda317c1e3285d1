// Helpers shared by the front-end tests: a fresh toolkit with a given
// configuration, temporary files, and generated recordings.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hmm/HAudio.h"
#include "hmm/HLabel.h"
#include "hmm/HModel.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HParm.h"
#include "hmm/HShell.h"
#include "hmm/HSigP.h"
#include "hmm/HToolkit.h"
#include "hmm/HVQ.h"
#include "hmm/HWave.h"

namespace frontend {

using Bytes = std::vector<uint8_t>;

inline std::filesystem::path TempDir() {
  static int counter = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("sunfall_frontend_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  return dir;
}

inline void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void WriteText(const std::filesystem::path& p, const std::string& s) {
  std::ofstream f(p);
  f << s;
}

inline void PutLE(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBE(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; i--) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutText(Bytes& b, const std::string& s) {
  for (char c : s) b.push_back(static_cast<uint8_t>(c));
}
inline void PutFloatBE(Bytes& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutBE(b, u, 4);
}

struct WavSpec {
  int rate = 16000;
  int channels = 1;
  int bits = 16;
  int tag = 1;           // 1 PCM, 6 A-law, 7 mu-law, 0xFFFE extensible
  int extraFmt = 0;      // bytes after the 16 standard fmt bytes (and the extension)
  std::string listBefore = {};  // LIST chunk payload placed before data
  int64_t dataSizeOverride = -1;
};

// A RIFF file with the given payload bytes as its data chunk.
inline Bytes MakeWav(const WavSpec& s, const Bytes& payload) {
  Bytes b;
  PutText(b, "RIFF");
  PutLE(b, 0, 4);
  PutText(b, "WAVE");
  const bool extensible = s.tag == 0xFFFE;
  PutText(b, "fmt ");
  PutLE(b, 16 + (extensible ? 24 : 0) + s.extraFmt, 4);
  PutLE(b, s.tag, 2);
  PutLE(b, s.channels, 2);
  PutLE(b, s.rate, 4);
  PutLE(b, s.rate * s.channels * s.bits / 8, 4);
  PutLE(b, s.channels * s.bits / 8, 2);
  PutLE(b, s.bits, 2);
  if (extensible) {
    PutLE(b, 22, 2);      // the extension's size
    PutLE(b, s.bits, 2);  // valid bits
    PutLE(b, 4, 4);       // front centre
    PutLE(b, 1, 2);       // the subformat: PCM's GUID
    for (uint8_t v : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      b.push_back(v);
  }
  for (int i = 0; i < s.extraFmt; i++) b.push_back(0);
  if (!s.listBefore.empty()) {
    PutText(b, "LIST");
    PutLE(b, s.listBefore.size(), 4);
    PutText(b, s.listBefore);
    if (s.listBefore.size() % 2) b.push_back(0);
  }
  PutText(b, "data");
  PutLE(b, s.dataSizeOverride >= 0 ? static_cast<uint64_t>(s.dataSizeOverride) : payload.size(), 4);
  for (uint8_t v : payload) b.push_back(v);
  uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; i++) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

inline Bytes Pcm16(const std::vector<short>& x) {
  Bytes b;
  for (short v : x) PutLE(b, static_cast<uint16_t>(v), 2);
  return b;
}

// A fixed synthetic recording: two harmonics with a slow amplitude swell,
// and a little deterministic noise so no frame is exactly periodic.
inline std::vector<short> Synthetic(int n, int rate = 16000) {
  std::vector<short> x(n);
  uint32_t seed = 12345;
  for (int i = 0; i < n; i++) {
    double t = static_cast<double>(i) / rate;
    double env = 0.3 + 0.7 * std::sin(3.14159265358979 * t);
    seed = seed * 1664525u + 1013904223u;
    double noise = (static_cast<int>(seed >> 16) % 200) - 100;
    double v = env * (6000 * std::sin(2 * 3.14159265358979 * 220 * t) +
                      2500 * std::sin(2 * 3.14159265358979 * 1330 * t)) + noise;
    x[i] = static_cast<short>(std::lround(v));
  }
  return x;
}

// Resets the toolkit and starts it the way the aligner's set-up does,
// with `config` as the configuration file.
class Toolkit {
 public:
  explicit Toolkit(const std::string& config = "") {
    dir = TempDir();
    auto cfg = dir / "config";
    WriteText(cfg, config);
    std::string cfgPath = cfg.string();
    const char* argv[] = {"test", "-C", cfgPath.c_str()};
    parmOk = StartToolkit(3, argv).parm;
    CreateHeap(&heap, "test stack", MSTAK, 1, 0.0f, 100000, MAX_HEAP_ELEMS);
    toolkitErrorFlag = 0;
  }
  // Re-reads HWAVE after the configuration, for settings of that module.
  void ReloadWave() { InitWaveModule(); }
  ~Toolkit() {
    DeleteHeap(&heap);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  MemoryHeap heap;
  std::filesystem::path dir;
  ReturnStatus parmOk = FAIL;
};

}  // namespace frontend
