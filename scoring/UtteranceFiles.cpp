#include "scoring/UtteranceFiles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "scoring/EngineLog.h"
#include "scoring/RecordingSamples.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"

UtteranceFiles::UtteranceFiles(const std::string& workFolder, const std::string& wavPath,
                               const Recording* recording)
    : wavPath_(wavPath),
      recording_(recording),
      name_(baseNameNoExt(wavPath)),
      folder_(withTrailingSlash(workFolder)),
      prefix_(folder_ + name_) {}

std::string UtteranceFiles::mlf() const { return prefix_ + std::string(kMlfExtension); }

std::string UtteranceFiles::labelName() const { return name_ + std::string(kMlfExtension); }

bool UtteranceFiles::ensureFolder() const {
  std::error_code ec;
  if (std::filesystem::is_directory(folder_, ec)) return true;
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    engineLog() << "failed to create folder: " << folder_ << " (" << ec.message() << ")"
                << std::endl;
    return false;
  }
  return true;
}

void UtteranceFiles::removeStaleResult() const { std::remove(rec().c_str()); }

bool UtteranceFiles::prepare() const {
  if (!ensureFolder()) return false;
  removeStaleResult();
  return copyRecordingForAlignment(wavPath_, wav(), recording_);
}

void UtteranceFiles::removeAlignInputs() const {
  std::remove(wav().c_str());
  std::remove(mlf().c_str());
  std::remove(dict().c_str());
}

UtteranceFiles::Output UtteranceFiles::outputOf(const std::string& file, int runStatus) {
  std::error_code ec;
  const bool written = std::filesystem::is_regular_file(file, ec);
  if (runStatus == 0) return written ? Output::Written : Output::None;
  if (written) {
    engineLog() << "the toolkit's run failed: its unfinished " << file << " is removed" << std::endl;
    std::remove(file.c_str());
  }
  return Output::Failed;
}
