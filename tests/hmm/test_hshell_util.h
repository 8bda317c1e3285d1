// Fixtures shared by the toolkit base tests: a fresh toolkit state per test,
// a temporary folder for input files, and captured console output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hmm/HMem.h"
#include "hmm/HShell.h"

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hmmtest-XXXXXX").string();
    char *p = mkdtemp(tmpl.data());
    path_ = p ? p : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }
  std::string Write(const std::string &name, const std::string &content) const {
    std::string f = File(name);
    std::ofstream(f, std::ios::binary) << content;
    return f;
  }
  static std::string Read(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// Every test starts from an empty configuration, no arguments, a clear
// error flag and freshly created global heaps.
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HCONFIG");
    ResetShellState();
    InitMemModule();
  }
  void TearDown() override {
    unsetenv("HCONFIG");
    ResetShellState();
  }

  // Runs InitShell over the given words (the first is the program name).
  static ReturnStatus Shell(std::initializer_list<const char *> words) {
    std::vector<const char *> argv(words);
    return InitShell(int(argv.size()), argv.data());
  }

  TempDir dir;
};

// Reproducible binary garbage for hostile-input tests.
inline std::string Garbage(size_t n, uint32_t seed) {
  std::string g;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    g += char(seed >> 24);
  }
  return g;
}

// Captured standard output and error of the code run inside.
struct Console {
  std::string out, err;
};

template <class F>
Console Capture(F &&f) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  f();
  Console c;
  c.out = ::testing::internal::GetCapturedStdout();
  c.err = ::testing::internal::GetCapturedStderr();
  return c;
}

// A module takes its settings when it starts: the settings text is read as
// a configuration file in dir, the module's initialiser `start` run, and the
// configuration forgotten again.
template <class Start>
void StartWithSettings(const TempDir &dir, const std::string &text, Start start) {
  std::string cfg = dir.Write("settings.cfg", text);
  ASSERT_EQ(ReadConfigFile(cfg.c_str()), SUCCESS);
  start();
  ResetShellState();
}
