#pragma once

// Decides which of several candidate word orders the learner said: one
// grammar alternative per candidate, compiled and recognised against the
// recording.

#include <string>
#include <vector>

class ToolkitModelSet;
class ToolkitUtils;
struct Recording;

class SentenceRecognizer {
 public:
  // Recognises with a model's dictionary and model set (both outlive the
  // recogniser), its files in `workFolder`. One recogniser per scoring; the
  // recording as with ForceAligner.
  SentenceRecognizer(const ToolkitUtils& dictionary, const ToolkitModelSet& models, std::string workFolder,
                     const Recording* recording = nullptr);

  // "0#" + .rec path when the recognised candidate is the answer, "1#" +
  // .rec path when it is another candidate, "" when nothing matched or a
  // word of the candidates has no pronunciation (the order of the rest
  // would be judged as the whole), "sent not correct" when the answer is
  // not among the candidates, and kErrWorkFilesNotWritten when the working
  // folder does not take the recording or the recogniser's files (or the
  // toolkit did not finish them).
  std::string recognize(const std::string& wavPath, const std::vector<std::string>& candidates,
                        const std::string& answer);

  // The recogniser's dictionary for the candidates; one list of dictionary
  // words per candidate, none when the file could not be written.
  std::vector<std::vector<std::string>> writeDictionary(const std::string& path,
                                                        const std::vector<std::string>& candidates);

  // The words of the last recognize() without a pronunciation.
  const std::vector<std::string>& skippedWords() const { return skipped_; }
  // False when no grammar was written.
  bool writeGrammar(const std::string& path, const std::vector<std::vector<std::string>>& lists);

 private:
  const ToolkitUtils& dictionary_;
  const ToolkitModelSet& models_;
  std::string workFolder_;
  const Recording* recording_;
  std::vector<std::string> skipped_;
};
