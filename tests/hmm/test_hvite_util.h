// Helpers of the decoder tests.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "hmm/HShell.h"
#include "hmm/HVite.h"
#include "tests/hmm/test_hshell_util.h"
#include "tests/support/FixtureSpeech.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process has allocated and not freed.
inline size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A new temporary folder holding the generated model folder, with the
// aligner set up on it; nullptr when that failed.
inline TempDir *SetUpFixtureModels() {
  auto *dir = new TempDir();
  if (!fixturespeech::WriteModelFolder(dir->path())) return dir;
  toolkitErrorFlag = 0;
  std::string c = dir->path() + "/hmmconf/";
  Capture([&] { HVite((c + "config").c_str(), (c + "hmmdefs").c_str(), (c + "hmmlist").c_str()); });
  return dir;
}

// Tests over the generated model set, loaded once per suite.
class FixtureModelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = SetUpFixtureModels();
    ASSERT_NE(HViteModelSet(), nullptr);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static inline TempDir *dir_ = nullptr;
};
