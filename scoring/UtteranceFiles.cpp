#include "scoring/UtteranceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "hmm/HShell.h"
#include "scoring/EngineLog.h"
#include "scoring/RecordingSamples.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"

namespace {

// The name the working files take when the recording's own cannot name
// them: the toolkit finds the master label file's entry by a quoted name on
// a line of its own, so a name holding a double quote or a line end is
// never found (the run then fails as if its files were not written), and a
// name too long for the longest working file's name leaves that file
// unmade. The name is the files' alone: nothing of the recording's is
// read from it, so the scoring is the same under either.
constexpr std::string_view kOwnName = "utterance";
// The longest of the working files' extensions.
constexpr std::string_view kWordNetExtension = ".wdnet";

std::string workingName(std::string recordingName) {
  const bool held = recordingName.find_first_of("\"\n") == std::string::npos &&
                    recordingName.size() + kWordNetExtension.size() <= NAME_MAX;
  return held ? recordingName : std::string(kOwnName);
}

}  // namespace

UtteranceFiles::UtteranceFiles(const std::string& workFolder, const std::string& wavPath,
                               const Recording* recording)
    : wavPath_(wavPath),
      recording_(recording),
      name_(workingName(baseNameNoExt(wavPath))),
      folder_(withTrailingSlash(workFolder)),
      prefix_(folder_ + name_) {}

std::string UtteranceFiles::wordNet() const { return prefix_ + std::string(kWordNetExtension); }

std::string UtteranceFiles::mlf() const { return prefix_ + std::string(kMlfExtension); }

std::string UtteranceFiles::labelName() const { return name_ + std::string(kMlfExtension); }

bool UtteranceFiles::ensureFolder() const {
  // A folder the run holds is there for as long as the run is, and one gone
  // meanwhile is never made again: its files then fail to be written.
  const char* name = nullptr;
  if (const int held = PathBase(folder_.c_str(), &name); held != AT_FDCWD) {
    struct stat st {};
    return fstatat(held, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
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

void UtteranceFiles::removeStaleResult() const { RemoveFile(rec().c_str()); }

bool UtteranceFiles::prepare() const {
  if (!ensureFolder()) return false;
  removeStaleResult();
  return copyRecordingForAlignment(wavPath_, wav(), recording_);
}

void UtteranceFiles::removeAlignInputs() const {
  for (const std::string& file : {wav(), mlf(), dict()}) RemoveFile(file.c_str());
}

UtteranceFiles::Output UtteranceFiles::outputOf(const std::string& file, int runStatus) {
  const char* name = nullptr;
  const int dir = PathBase(file.c_str(), &name);
  struct stat st {};
  const bool written = fstatat(dir, name, &st, 0) == 0 && S_ISREG(st.st_mode);
  if (runStatus == 0) return written ? Output::Written : Output::None;
  if (written) {
    engineLog() << "the toolkit's run failed: its unfinished " << file << " is removed" << std::endl;
    RemoveFile(file.c_str());
  }
  return Output::Failed;
}
