#pragma once

// The per-utterance working files of one recording in a scoring's working
// folder (ScoringRun): every file is named after the recording (test.wav
// gives test.wav, test.dict, test.di, test.mlf, test.gram, test.wdnet and
// test.rec in the folder), so the next recording of the same name in the
// same folder overwrites them. A recording whose name the master label file
// cannot hold (a double quote, a line end), or too long for the working
// files' names, gives them a name of the engine's own instead. In a folder
// named by its held path (PrivateFolder::heldPath) each is written, read and
// removed through the folder's descriptor (PathBase), /proc mounted or not.

#include <string>

struct Recording;

class UtteranceFiles {
 public:
  // A missing final "/" of `workFolder` is added. recording: the recording at
  // wavPath when it was read already (it outlives the value).
  UtteranceFiles(const std::string& workFolder, const std::string& wavPath,
                 const Recording* recording = nullptr);

  const std::string& name() const { return name_; }
  const std::string& folder() const { return folder_; }
  std::string wav() const { return prefix_ + ".wav"; }
  std::string dict() const { return prefix_ + ".dict"; }
  std::string phoneticDict() const { return prefix_ + ".di"; }
  std::string mlf() const;
  std::string grammar() const { return prefix_ + ".gram"; }
  std::string wordNet() const;
  std::string rec() const { return prefix_ + ".rec"; }
  // The label name the master label file is written for: name + ".mlf".
  std::string labelName() const;

  // Makes the working folder when it is missing (a model folder copied
  // without its "hmmtmp/" must not fail every alignment). False when it
  // cannot be made. A run's folder of its own, named by its held path, is
  // looked at through the descriptor alone and never made: one gone
  // meanwhile is not made again, by its name or elsewhere, and every file
  // written in it fails.
  bool ensureFolder() const;

  // Removes the result file of an earlier recording of the same name, so a
  // run that writes no result is never read as this recording's result.
  // Call before every recogniser run.
  void removeStaleResult() const;

  // The folder, no stale result, and the recording's copy (with silence put
  // at an end its sound runs to: copyRecordingForAlignment).
  bool prepare() const;

  // Removes the inputs of a plain forced alignment: the recording copy, the
  // master label file and the dictionary.
  void removeAlignInputs() const;

  // What a toolkit run that writes `file` left of it, given the status the
  // run returned: the file when the run ended without an error; nothing
  // when it wrote none and reported nothing wrong; or Failed when it
  // reported an error, whatever it left being removed: a run that failed
  // after it began the file (a full disk refusing its last bytes) leaves a
  // file that reads as a shorter, wrong result, and one that could not
  // create it leaves none, which is no run that found nothing either. Once
  // the model folder has passed its check, what fails a run is a working
  // file it could not read or write.
  enum class Output { Written, None, Failed };
  static Output outputOf(const std::string& file, int runStatus);
  // The same of the recogniser's result file (rec()).
  Output resultOf(int runStatus) const { return outputOf(rec(), runStatus); }

 private:
  std::string wavPath_;
  const Recording* recording_;
  std::string name_;
  std::string folder_;
  std::string prefix_;
};
