/*
 * Finds which candidate sentence a recording contains by letting the toolkit choose between them.
 * recognize() prepares the utterance files, then makes the dictionary, the grammar and the word
 * net in that order: the grammar is built from the dictionary's word lists and the net from the
 * grammar. The recognised words are read back from the .rec file and compared with the same lists.
 * Files that could not be written are told apart from speech that matches nothing.
 */
#include "scoring/SentenceRecognizer.h"

#include <ctime>
#include <sstream>
#include <utility>

#include "scoring/EngineLog.h"
#include "scoring/ScoreResult.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitCalls.h"
#include "scoring/ToolkitUtils.h"
#include "scoring/UtteranceFiles.h"

namespace {

constexpr const char* kSentNotCorrect = "sent not correct";

// Clean, single-blank separated, trimmed and upper case.
std::string normalForm(const std::string& sentence) {
  std::string joined;
  for (const std::string& w : splitWhitespace(cleanReferenceText(sentence))) joined += trimmed(w) + " ";
  return toUpperCopy(trimmed(joined));
}

// Recognised words and candidate lists both pass through here, so case cannot make them differ.
std::string joinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += w + " ";
  return toUpperCopy(trimmed(joined));
}

}  // namespace

SentenceRecognizer::SentenceRecognizer(const ToolkitUtils& dictionary, const ToolkitModelSet& models,
                                       std::string workFolder, const Recording* recording)
    : dictionary_(dictionary), models_(models), workFolder_(std::move(workFolder)), recording_(recording) {}

std::string SentenceRecognizer::recognize(const std::string& wavPath,
                                          const std::vector<std::string>& candidates,
                                          const std::string& answer) {
  // Cleared before any early return, so skippedWords() never reports the words of an earlier call.
  skipped_.clear();
  UtteranceFiles files(workFolder_, wavPath, recording_);
  if (!files.prepare()) return kErrWorkFilesNotWritten;
  const std::string answerForm = normalForm(answer);
  // The first candidate equal to the answer is taken; with equal candidates at 1 and 3 the index
  // is 1.
  int answerIndex = -1;
  for (size_t i = 0; i < candidates.size() && answerIndex < 0; ++i)
    if (normalForm(candidates[i]) == answerForm) answerIndex = int(i);
  if (answerIndex < 0) return kSentNotCorrect;

  std::clock_t t = std::clock();
  std::vector<std::vector<std::string>> lists = writeDictionary(files.phoneticDict(), candidates);
  engineLog() << "generate Dict time cost: " << secondsSince(t) << std::endl;
  // The answer was found among the candidates, so there is at least one, and an empty result means
  // the dictionary file was not written.
  if (lists.empty()) return kErrWorkFilesNotWritten;
  if (!skipped_.empty()) return "";
  t = std::clock();
  // A grammar left by an earlier recording of the same name must not be
  // compiled in this one's place.
  if (!writeGrammar(files.grammar(), lists))
    return ToolkitUtils::grammarText(lists).empty() ? "" : kErrWorkFilesNotWritten;
  engineLog() << "generate gram file time cost: " << secondsSince(t) << std::endl;
  t = std::clock();
  const auto net = UtteranceFiles::outputOf(files.wordNet(), callHParse("", files.grammar(), files.wordNet()));
  engineLog() << "generate wdnet file time cost: " << secondsSince(t) << std::endl;
  // Only a written net goes on to recognition; a failed one is a file error, and any other outcome
  // counts as no match.
  if (net != UtteranceFiles::Output::Written) return net == UtteranceFiles::Output::Failed ? kErrWorkFilesNotWritten : "";
  t = std::clock();
  const int status = models_.recognize("SIL", files.wordNet(), files.phoneticDict(), files.wav());
  engineLog() << "run align wav sentence file time cost: " << secondsSince(t) << std::endl;
  if (files.resultOf(status) == UtteranceFiles::Output::Failed) return kErrWorkFilesNotWritten;

  const auto text = readWholeFile(files.rec());
  if (!text) {
    engineLog() << kLogFailedToOpen << files.rec() << std::endl;
    return "";
  }
  std::istringstream rec(*text);
  std::vector<std::string> recognised;
  for (std::string line; std::getline(rec, line);) {
    std::vector<std::string> fields = splitWhitespace(line);
    // Only lines of exactly five fields are taken to name a word, in the fifth.
    if (fields.size() != 5) continue;
    std::string w = toUpperCopy(fields[4]);
    if (w != "SENT-END" && w != "SENT-START") recognised.push_back(w);
  }
  const std::string said = joinWords(recognised);
  // The lists keep the order of the candidates, so i can be compared with answerIndex. If
  // answerIndex is 1, speech that matches list 1 gives "0#" and speech that matches list 0 gives
  // "1#".
  for (size_t i = 0; i < lists.size(); ++i)
    if (joinWords(lists[i]) == said) return (int(i) == answerIndex ? "0#" : "1#") + files.rec();
  return "";
}

std::vector<std::vector<std::string>> SentenceRecognizer::writeDictionary(
    const std::string& path, const std::vector<std::string>& candidates) {
  std::ostringstream out;
  std::vector<std::vector<std::string>> lists = dictionary_.writeCandidateDictionary(candidates, out, &skipped_);
  // An empty result stands for a failed write, even when lists were made.
  if (!ToolkitUtils::writeWorkFile(path, out.str())) return {};
  return lists;
}

bool SentenceRecognizer::writeGrammar(const std::string& path,
                                      const std::vector<std::vector<std::string>>& lists) {
  std::clock_t t = std::clock();
  if (!ToolkitUtils::writeGrammar(path, lists)) return false;  // the writer reported it
  engineLog() << "**************time : **************" << secondsSince(t) << std::endl;
  return true;
}
