#pragma once

// What one scoring keeps apart from the shared model: the folder its
// per-utterance files go in, and what it learns beside its result. Each
// scoring in flight has a run of its own. Two runs on one folder must not
// overlap: the files there are named after the recording, so two recordings
// of the same name would overwrite each other's.

#include <string>
#include <vector>

class ScoringRun {
 public:
  // A missing final "/" of the folder is added; the folder is made when the
  // first file goes in.
  explicit ScoringRun(const std::string& workFolder);
  // The run that works in the model folder's "hmmtmp/", as the app does.
  static ScoringRun inModelFolder(const std::string& modelDir);

  const std::string& workFolder() const { return workFolder_; }

  // The reference words the scoring left out for want of a pronunciation
  // (the result itself keeps its format), in the order met.
  std::vector<std::string> skippedWords;

 private:
  std::string workFolder_;
};
