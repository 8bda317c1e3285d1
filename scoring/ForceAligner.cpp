/*
 * Puts the words of a text and their pronunciations into working files, runs the toolkit's aligner
 * on them and returns the path of its result. Both ways of aligning start from
 * UtteranceFiles::prepare, write a dictionary and then a label file, and end in resultOf; they
 * differ in where the pronunciations come from. filesNotWritten_ is set anew by each call and
 * tells a failure over files from a text with nothing to align.
 */
#include "scoring/ForceAligner.h"

#include <sstream>
#include <utility>

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitCalls.h"
#include "scoring/ToolkitUtils.h"
#include "scoring/UtteranceFiles.h"

ForceAligner::ForceAligner(const ToolkitUtils& dictionary, const ToolkitModelSet& models, std::string workFolder,
                           const Recording* recording)
    : dictionary_(dictionary), models_(models), workFolder_(std::move(workFolder)), recording_(recording) {}

std::string ForceAligner::align(const std::string& wavPath, const std::string& text,
                                std::vector<std::string>& words, std::vector<AlignedWord>* aligned) {
  // skipped_ starts afresh on each call, while `words` and `aligned` are appended to and keep what
  // the caller had in them.
  skipped_.clear();
  UtteranceFiles files(workFolder_, wavPath, recording_);
  filesNotWritten_ = !files.prepare();
  if (filesNotWritten_) return "";
  std::vector<std::string> textWords = splitWhitespace(cleanReferenceText(text));
  words.insert(words.end(), textWords.begin(), textWords.end());
  std::vector<DictionaryWord> found;
  {
    std::ostringstream dict;
    found = dictionary_.writeDictionaryEntries(textWords, dict, true, &skipped_);
    ToolkitUtils::writeSilenceLines(dict, false);
    filesNotWritten_ = !ToolkitUtils::writeWorkFile(files.dict(), dict.str());
  }
  if (filesNotWritten_ || found.empty()) {
    // Nothing to align: no run, and no result to mistake for one.
    files.removeAlignInputs();
    return "";
  }
  std::vector<std::string> dictWords;
  for (const DictionaryWord& w : found) {
    dictWords.push_back(w.dictWord);
    // One entry for each label written below, in the same order.
    if (aligned) aligned->push_back(w.source);
  }
  // The toolkit runs only when the label file was written; a failed write stays on record in
  // filesNotWritten_, which resultOf never clears.
  filesNotWritten_ = !ToolkitUtils::writeMlf(files.mlf(), dictWords, files.labelName());
  const int status = filesNotWritten_ ? 0 : models_.align(kSilenceWord, files.mlf(), files.dict(), files.wav());
  files.removeAlignInputs();
  return resultOf(files, status);
}

std::string ForceAligner::resultOf(const UtteranceFiles& files, int status) {
  switch (files.resultOf(status)) {
    // A run that found no path through the words (noise, a knock, a
    // recording too short for its text) writes no file: its result is the
    // empty alignment, read as no segment at all.
    case UtteranceFiles::Output::Written:
    case UtteranceFiles::Output::None: return files.rec();
    case UtteranceFiles::Output::Failed: filesNotWritten_ = true; break;
  }
  return "";
}

std::string ForceAligner::alignWithPhonetics(const std::string& wavPath, const std::string& text,
                                             std::vector<std::string>& words) {
  UtteranceFiles files(workFolder_, wavPath, recording_);
  filesNotWritten_ = !files.prepare();
  if (filesNotWritten_) return "";
  std::vector<std::string> parts;
  // Empty pieces are dropped, so two tabs in a row count as one; pieces after the second are
  // ignored.
  for (std::string& p : splitByChar(text, '\t'))
    if (!p.empty()) parts.push_back(std::move(p));
  if (parts.size() < 2) return "";
  std::vector<std::string> textWords = splitWhitespace(trimmed(cleanReferenceText(parts[0])));
  words.insert(words.end(), textWords.begin(), textWords.end());
  std::vector<std::string> phonetics = splitWhitespace(trimmed(parts[1]));
  // Each word needs its own transcription. `words` has already been extended by now, even when the
  // counts differ.
  if (phonetics.size() != textWords.size()) return "";
  engineLog() << "outdict path: " << files.phoneticDict() << std::endl;
  std::vector<std::string> dictWords;
  {
    std::ostringstream dict;
    dictWords = dictionary_.writePhoneticDictionary(textWords, phonetics, dict);
    ToolkitUtils::writeSilenceLines(dict, false);
    filesNotWritten_ = !ToolkitUtils::writeWorkFile(files.phoneticDict(), dict.str());
  }
  // After a failed dictionary write the label file is not attempted.
  filesNotWritten_ = filesNotWritten_ || !ToolkitUtils::writeMlf(files.mlf(), dictWords, files.labelName());
  if (filesNotWritten_) return "";
  return resultOf(files, models_.align(kSilenceWord, files.mlf(), files.phoneticDict(), files.wav()));
}
