/*
 * Turns the given words into a dictionary and a label file, has the models align the recording
 * against both, and reads the result back as segments. The two files share made-up keys, while a
 * parallel list carries the real words to the reader.
 */
#include "scoring/PronunciationAligner.h"

#include <sstream>

#include "hmm/HShell.h"

#include "scoring/ToolkitCalls.h"
#include "scoring/ToolkitUtils.h"
#include "scoring/UtteranceFiles.h"

std::vector<FAInfo> alignPronunciations(const ToolkitModelSet& models, const std::string& workFolder,
                                        const std::string& wavPath, const std::vector<WordPhones>& words) {
  if (words.empty()) return {};
  // One word without phones gives up the whole call, before any file is prepared.
  for (const WordPhones& w : words)
    if (w.phones.empty()) return {};
  UtteranceFiles files(workFolder, wavPath);
  if (!files.prepare()) return {};
  // Every word position gets a dictionary word of its own, so a word that
  // occurs twice can carry two different pronunciations.
  std::vector<std::string> dictWords;
  std::vector<AlignedWord> aligned;
  {
    std::ostringstream dict;
    for (size_t i = 0; i < words.size(); ++i) {
      // The words "a b a" become W0, W1 and W2, with indices 0, 1 and 2 in aligned.
      const std::string key = "W" + std::to_string(i);
      dict << key << kDictSeparator;
      for (size_t p = 0; p < words[i].phones.size(); ++p) dict << (p ? " " : "") << words[i].phones[p];
      dict << "\n";
      dictWords.push_back(key);
      aligned.push_back({words[i].word, static_cast<int>(i)});
    }
    ToolkitUtils::writeSilenceLines(dict, false);
    ToolkitUtils::writeWorkFile(files.dict(), dict.str());
  }
  ToolkitUtils::writeMlf(files.mlf(), dictWords, files.labelName());
  const int status = models.align("SIL", files.mlf(), files.dict(), files.wav());
  // Comes before the status is judged, so a failed run drops its inputs too.
  files.removeAlignInputs();
  if (files.resultOf(status) != UtteranceFiles::Output::Written) return {};
  std::vector<FAInfo> segments = readRecFile(files.rec(), aligned);
  RemoveFile(files.rec().c_str());
  return segments;
}
