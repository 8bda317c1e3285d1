#pragma once

// What one scoring keeps apart from the shared model: the folder its
// per-utterance files go in, and what it learns beside its result. Each
// scoring in flight has a run of its own. Two runs on one folder must not
// overlap: the files there are named after the recording, so two recordings
// of the same name would overwrite each other's. A run in a folder of its
// own (inFolderOfItsOwn) overlaps with none, in this process or another.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scoring/PrivateFolder.h"

struct Recording;

class ScoringRun {
 public:
  // A missing final "/" of the folder is added; the folder is made when the
  // first file goes in.
  explicit ScoringRun(const std::string& workFolder);
  // The run that works in the model folder's own "hmmtmp/": one scoring at
  // a time of one process (tests, the trainer).
  static ScoringRun inModelFolder(const std::string& modelDir);
  // That folder, "hmmtmp/" of the model folder.
  static std::string modelWorkFolder(const std::string& modelDir);
  // A run in a folder of its own made now under `parent` (PrivateFolder,
  // its name starting with `prefix`), removed when the run and its copies
  // are gone. Its files are written in the folder it holds, by the
  // folder's held path: a folder on the way swapped for a link meanwhile
  // never takes them out of `parent`, and once the folder is gone they are
  // not written at all. Nothing, with the reason in *error, when it cannot
  // be made.
  static std::optional<ScoringRun> inFolderOfItsOwn(const std::string& parent, const std::string& prefix,
                                                    std::string* error = nullptr);
  // The same in the open folder parentDir, which `parent` names: made there
  // whatever `parent` leads to meanwhile (PrivateFolder::makeIn).
  static std::optional<ScoringRun> inFolderOfItsOwn(int parentDir, const std::string& parent,
                                                    const std::string& prefix, std::string* error = nullptr);

  const std::string& workFolder() const { return workFolder_; }
  // The folder the run made for itself; nothing for a folder it was given.
  PrivateFolder* ownFolder() const { return ownFolder_.get(); }

  // The reference words the scoring left out for want of a pronunciation
  // (the result itself keeps its format), in the order met.
  std::vector<std::string> skippedWords;
  // The recording being scored as it was read, once, while the engine
  // scores it: its checks and the aligner's copies take it from here.
  const Recording* recording = nullptr;

 private:
  // A run in that folder; nothing without one.
  static std::optional<ScoringRun> inFolder(std::unique_ptr<PrivateFolder> folder);

  std::string workFolder_;
  std::shared_ptr<PrivateFolder> ownFolder_;
};
