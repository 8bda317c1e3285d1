/*
 * Gives the scoring tests a disposable folder, whole-file reads and writes, and a view of the
 * engine's log. Paths built from a folder object hold only while that object lives. Log captures
 * do not nest: the end of an inner one detaches the outer one too.
 */
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "scoring/EngineLog.h"
#include "tests/support/FileSizeCap.h"

// A fresh folder under the system temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("sunfall-scoring-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy's destructor would remove the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a final "/".
  std::string str() const { return path_.string() + "/"; }
  std::string file(const std::string& relative) const { return str() + relative; }

 private:
  std::filesystem::path path_;
};

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so a read that follows sees the
  // bytes.
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Captures the engine's console for the life of the object.
class LogCapture {
 public:
  LogCapture() { setEngineLog(&out_); }
  ~LogCapture() { setEngineLog(nullptr); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

inline std::string testData(const std::string& relative) {
  return std::string(SCORING_TEST_DATA) + "/" + relative;
}

using testsupport::makeSocketFile;
