#pragma once

// Forced alignment of a recording against the words of its reference text:
// writes the per-utterance dictionary and master label file in a scoring's
// working folder, runs the recogniser in alignment mode and hands back the
// result file (.rec) for the result reader.

#include <string>
#include <vector>

#include "scoring/RecFileReader.h"

class ToolkitModelSet;
class ToolkitUtils;
class UtteranceFiles;
struct Recording;

class ForceAligner {
 public:
  // Aligns with a model's dictionary and model set (both outlive the
  // aligner), its files in `workFolder`. One aligner per scoring; its
  // recording, when the scoring read it already (it outlives the aligner),
  // is copied from there.
  ForceAligner(const ToolkitUtils& dictionary, const ToolkitModelSet& models, std::string workFolder,
               const Recording* recording = nullptr);

  // Appends the cleaned reference words to `words` and the words that went
  // into the alignment (those with a pronunciation, with their positions) to
  // `aligned`. Returns the .rec path once the recogniser ran (no file there
  // when it found no alignment), or "" when it did not run.
  // The recording copy, dictionary and master label file are removed again.
  std::string align(const std::string& wavPath, const std::string& text,
                    std::vector<std::string>& words, std::vector<AlignedWord>* aligned = nullptr);

  // The reference words of the last align() that had no pronunciation and
  // were left out of the alignment.
  const std::vector<std::string>& skippedWords() const { return skipped_; }

  // The text is the words, a tab and one phonetic transcription per word.
  // The working files stay in the folder. "" when the counts differ.
  std::string alignWithPhonetics(const std::string& wavPath, const std::string& text,
                                 std::vector<std::string>& words);

  // True when the last alignment gave no result because its working files
  // could not be written, or the toolkit did not finish its result file,
  // which says nothing of the recording.
  bool filesNotWritten() const { return filesNotWritten_; }

 private:
  // The result file of a run that returned `status` (missing when the run
  // found no alignment); "" when the toolkit did not finish it
  // (filesNotWritten).
  std::string resultOf(const UtteranceFiles& files, int status);

  const ToolkitUtils& dictionary_;
  const ToolkitModelSet& models_;
  std::string workFolder_;
  const Recording* recording_;
  std::vector<std::string> skipped_;
  bool filesNotWritten_ = false;
};
