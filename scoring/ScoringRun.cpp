/*
 * Ties a scoring to its working folder, either one given by path or a private one. A private
 * folder is made first and then handed to inFolder. That step turns a failed making into an empty
 * optional.
 */
#include "scoring/ScoringRun.h"

#include "scoring/ScoreConsts.h"

ScoringRun::ScoringRun(const std::string& workFolder) : workFolder_(withTrailingSlash(workFolder)) {}

std::string ScoringRun::modelWorkFolder(const std::string& modelDir) {
  return withTrailingSlash(modelDir) + std::string(kWorkDir);
}

ScoringRun ScoringRun::inModelFolder(const std::string& modelDir) { return ScoringRun(modelWorkFolder(modelDir)); }

std::optional<ScoringRun> ScoringRun::inFolderOfItsOwn(const std::string& parent, const std::string& prefix,
                                                       std::string* error) {
  return inFolder(PrivateFolder::make(parent, prefix, error));
}

std::optional<ScoringRun> ScoringRun::inFolderOfItsOwn(int parentDir, const std::string& parent,
                                                       const std::string& prefix, std::string* error) {
  return inFolder(PrivateFolder::makeIn(parentDir, parent, prefix, error));
}

std::optional<ScoringRun> ScoringRun::inFolder(std::unique_ptr<PrivateFolder> folder) {
  if (!folder) return std::nullopt;
  ScoringRun run(folder->heldPath());
  // Shared ownership lets copies of the run keep the folder until the last of them goes.
  run.ownFolder_ = std::move(folder);
  return run;
}
