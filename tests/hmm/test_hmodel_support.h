// Set-up shared by the label and model tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HModel.h"
#include "hmm/HParm.h"
#include "tests/hmm/test_hshell_util.h"

// The modules the label and model code rests on, initialised once per
// process; the shell runs again for every test so that the host byte order
// is known to the binary readers whatever other tests reset.
inline void InitModelToolkit() {
  const char* argv[] = {"test"};
  InitShell(1, argv);
  static bool done = false;
  if (done) return;
  InitMemModule();
  InitLabelModule();
  InitMathModule();
  InitModel();
  InitParm();
  done = true;
}

// Writes a file below the folder, creating the folders of its name.
inline std::string WriteBelow(const TempDir& dir, const std::string& name, const std::string& text) {
  std::filesystem::path p = std::filesystem::path(dir.path()) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}
