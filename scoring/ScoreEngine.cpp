/*
 * Turns a recording and its reference text into a ScoreResult. The constructor loads the models
 * and records what is wrong with their folder. Both score overloads meet in scoreRead, which
 * refuses a bad folder or sample rate and then goes by type: 0 and 1 to alignAndScore, 2 to
 * recognizeSentence, which may call alignAndScore in turn. An alignment becomes segments, then
 * scorer features, then a prediction, while one map of flagged words is filled on the way and ends
 * as the mistakes.
 */
#include "scoring/ScoreEngine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "hmm/HShell.h"
#include "scoring/EngineLog.h"
#include "scoring/ModelFolderCheck.h"
#include "scoring/PhoneScorer.h"
#include "scoring/RankScorer.h"
#include "scoring/RecordingSamples.h"
#include "scoring/ScoreConsts.h"
#include "scoring/SegDurationScorer.h"
#include "scoring/SentenceRecognizer.h"
#include "scoring/TextUtils.h"
#include "scoring/WavFormat.h"

namespace {

// One mark does three jobs: it ends the answer, parts the pieces, and parts the candidate orders
// that buildOrders returns.
constexpr const char* kSep = "_SEP_";

// The types that score the recording: the others read nothing of it.
bool scoresRecording(int type) { return type == 0 || type == 1 || type == 2; }

std::vector<double> valuesOf(const std::vector<ScoreInfo>& features) {
  std::vector<double> values;
  values.reserve(features.size());
  for (const auto& f : features) values.push_back(f.value);
  return values;
}

}  // namespace

// With 14 scorer features, nets 1 and 2 take 16 and 18 inputs. chooseNet picks its index by the
// same sizes, so the two have to change together.
unsigned ScoreEngine::scoreNetInputs(int index) {
  switch (index) {
    case 1: return kScorerFeatureCount + 2;
    case 2: return kScorerFeatureCount + 4;
    case 3: return 2;
    case 4: return 4;
    default: return kScorerFeatureCount;
  }
}

ScoreEngine::ScoreEngine(const std::string& modelDir) : modelDir_(withTrailingSlash(modelDir)) {
  // A damaged folder would otherwise show only as failed alignments, or
  // not at all (a truncated classifier model changes scores silently).
  const ModelManifest::Check manifest = ModelManifest::check(modelDir_);
  // The manifest is checked first because its outcome decides which way the dictionary is read.
  dictionaryFile_ = PronunciationDictionary::read(ToolkitUtils::dictionaryPath(modelDir_),
                                                  ModelFolderCheck::vouchesForDictionary(manifest)
                                                      ? PronunciationDictionary::Reading::CheckedBefore
                                                      : PronunciationDictionary::Reading::Checked);
  // Read here so that the folder check and the phone scorer share one reading of the nets.
  PhoneNets phoneNets = PhoneNets::read(modelDir_);
  folderProblem_ = ModelFolderCheck::problem(modelDir_, dictionaryFile_.get(), &phoneNets, &manifest);
  sampleRate_ = ModelFolderCheck::sampleRate(modelDir_);
  if (folderProblem_) engineLog() << *folderProblem_ << "\n";
  // Moves the nets away, so the folder check, which looks at them, has to be done by now.
  loadModels(std::move(phoneNets));
  // A refused folder never scores: the toolkit is not handed files the
  // check found wrong, where it would only print its own complaints.
  if (!folderProblem_) initRecognizer();
  loadNets();
  classifier_.setModelFolder(modelDir_);
  classifier_.load();
}

void ScoreEngine::loadModels(PhoneNets phoneNets) {
  // The matcher gets a function, not the dictionary, so that loading the engine does not build it.
  // Capturing this is sound because the engine can be neither copied nor moved.
  textMatcher_.setDictionary([this]() -> const ToolkitUtils& { return dictionary(); });
  textMatcher_.init();
  auto phones = std::make_unique<PhoneScorer>(std::move(phoneNets));
  auto durations = std::make_unique<SegDurationScorer>();
  // Taken before the owners are moved into scorers_. The objects themselves stay where they are,
  // so both pointers hold for as long as scorers_ keeps them.
  phoneScorer_ = phones.get();
  durationScorer_ = durations.get();
  // The order of these three fixes the order of the features (3, 5 and 6 of them) that the
  // classifier and the nets take as input. Another order would feed them the wrong values without
  // any error.
  scorers_.push_back(std::move(phones));
  scorers_.push_back(std::make_unique<RankScorer>());
  scorers_.push_back(std::move(durations));
  for (auto& scorer : scorers_) {
    scorer->setModelFolder(modelDir_);
    scorer->load();
  }
  wordCheck_.load(modelDir_);
  wordRule_.load(modelDir_);
}

std::vector<WordGoodness> ScoreEngine::wordFigures(const std::vector<FAInfo>& segments) const {
  return wordGoodness(segments, phoneScorer_, durationScorer_);
}

void ScoreEngine::initRecognizer() {
  modelSet_ = std::make_unique<ToolkitModelSet>(modelDir_);
  // A set that loads with errors stays in modelSet_, but the recorded problem makes scoreRead
  // refuse scorings just as for a folder the check turned down.
  if (modelSet_->loadErrors() != 0 && !folderProblem_) {
    folderProblem_ = "model folder " + modelDir_ + ": " + std::string(kHmmConfDir) + std::string(kHmmDefsFile) +
                     ": the model set does not load with " + std::string(kHmmListFile) + " and " +
                     std::string(kConfigFile);
    engineLog() << *folderProblem_ << "\n";
  }
}

void ScoreEngine::loadNets() {
  // A net that is not loaded gets no entry, and predictScore answers nothing when its choice has
  // none.
  for (int index = 0; index < kScoreNetCount; ++index) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s%d.net", (modelDir_ + std::string(kScoreNetsDir)).c_str(), index);
    // A net of another shape than its index stands for is left out rather
    // than run on an input of the wrong size.
    if (auto net = FannNet::load(path, scoreNetInputs(index), kScoreNetOutputs)) nets_[index] = std::move(net);
  }
}

// A problem found while loading is final. Otherwise the question is put anew at each call, since
// files read during scorings can turn the answer from nothing into a problem. That path needs a
// dictionaryFile_ that is not null.
std::optional<std::string> ScoreEngine::folderProblem() const {
  if (folderProblem_) return folderProblem_;
  return ModelFolderCheck::problemMetInUse(modelDir_, *dictionaryFile_);
}

const ToolkitUtils& ScoreEngine::dictionary() const {
  // Threads that arrive together wait here until one of them has built the dictionary. It is not
  // replaced afterwards, so the reference returned stays good for the engine's life.
  std::call_once(dictionaryRead_, [this] { dictionary_ = std::make_unique<ToolkitUtils>(modelDir_, dictionaryFile_); });
  return *dictionary_;
}

// Needs a model set. run.recording is set by scoreRead only for the length of a scoring and is
// null again after it.
ForceAligner ScoreEngine::aligner(const ScoringRun& run) const {
  return ForceAligner(dictionary(), *modelSet_, run.workFolder(), run.recording);
}

std::string ScoreEngine::getFeedback(ScoringRun& run, const std::string& wavPath, const std::string& text,
                                     int type, int timeOffsetMs, const std::string& extraText) const {
  return score(run, wavPath, text, type, timeOffsetMs, extraText).toJson();
}

ScoreResult ScoreEngine::score(ScoringRun& run, const std::string& wavPath, const std::string& text, int type,
                               int timeOffsetMs, const std::string& extraText) const {
  // The clock starts before the file is read, so the reading counts in the result's time; the
  // overload for a recording already read starts it later.
  const std::clock_t start = std::clock();
  // An unreadable file gives a null recording, as type 3 does. The sample rate check is then
  // passed over, and for a scored type the aligner or recogniser still gets the path.
  const auto recording = scoresRecording(type) ? Recording::read(wavPath) : std::nullopt;
  return scoreRead(run, start, wavPath, recording ? &*recording : nullptr, text, type, timeOffsetMs, extraText);
}

ScoreResult ScoreEngine::score(ScoringRun& run, const Recording& recording, const std::string& text, int type,
                               int timeOffsetMs, const std::string& extraText) const {
  return scoreRead(run, std::clock(), recording.path, &recording, text, type, timeOffsetMs, extraText);
}

// The folder's problem outranks a wrong sample rate, and both outrank the type. A type outside 0
// to 3 matches no branch and returns the result made at the start.
ScoreResult ScoreEngine::scoreRead(ScoringRun& run, std::clock_t start, const std::string& wavPath,
                                   const Recording* recording, const std::string& text, int type, int timeOffsetMs,
                                   const std::string& extraText) const {
  run.skippedWords.clear();
  ScoreResult result(type);
  const bool scoring = scoresRecording(type);
  run.recording = recording;
  const auto* wav = recording && recording->format ? &*recording->format : nullptr;
  // Asked before scoring to spare the work, and again afterwards for files that were read only on
  // the way.
  const auto problem = scoring ? folderProblem() : std::nullopt;
  if (problem) {
    result = errorResult(type, *problem);
  } else if (scoring && wav && wav->sampleRate != sampleRate_) {
    // Features of another rate than the models' align, and score, wrongly
    // with every sign of success.
    result = errorResult(type, "recording sampled at " + std::to_string(wav->sampleRate) + " Hz; the models need " +
                                   std::to_string(sampleRate_) + " Hz");
  } else if (type == 0 || type == 1) {
    result = alignAndScore(run, wavPath, text, extraText, type);
  } else if (type == 2) {
    result = recognizeSentence(run, wavPath, text, extraText);
  } else if (type == 3) {
    result = ScoreResult(3);
  }
  // Damage met on the way: what was scored is not what the folder holds.
  if (scoring && !problem)
    if (const auto met = folderProblem()) {
      result = errorResult(type, *met);
      // The words left out belong to the result just thrown away.
      run.skippedWords.clear();
    }
  // The recording may be a local of score, so the run must not keep a pointer to it beyond this
  // call.
  run.recording = nullptr;
  // Error results get a time too. An offset of 200 ms and 1.5 s of work give 1700.
  result.time = static_cast<int>(timeOffsetMs + secondsSince(start) * 1000);
  return result;
}

// Only the first colon counts, and the text before it must be free of inner spaces: "Tom: Hello"
// gives 3, "He said: go" gives 0. As 0 also means no label, a colon at the very start is none.
size_t ScoreEngine::speakerLabelEnd(const std::string& text) {
  const size_t colon = text.find(':');
  if (text.empty() || colon == std::string::npos) return 0;
  const std::string label = trimmed(text.substr(0, colon));
  return label.find(' ') == std::string::npos ? colon : 0;
}

std::vector<TextSpan> ScoreEngine::referenceWordSpans(const std::string& text) {
  const size_t label = speakerLabelEnd(text);
  const size_t from = label != 0 ? label + 1 : 0;
  // The aligner reads the cleaned line; cleaning keeps every byte in place.
  std::vector<TextSpan> spans = whitespaceSpans(cleanReferenceText(std::string_view(text).substr(from)));
  // The spans were counted from behind the label. In "Tom: Hello" from is 4, and the word found at
  // 1 moves to 5, its place in the whole text.
  for (TextSpan& span : spans) span.start += from;
  return spans;
}

ScoreResult ScoreEngine::alignAndScore(ScoringRun& run, const std::string& wavPath, const std::string& text,
                                       const std::string& extraText, int type) const {
  std::string line = text;
  // Drops the label by the same rule as referenceWordSpans. If the two differed, the word indexes
  // of mistakes would point at the wrong words.
  if (const size_t p = speakerLabelEnd(line); p != 0) line = trimmed(line.substr(p + 1));

  ForceAligner aligner = this->aligner(run);
  std::vector<std::string> words;
  std::vector<AlignedWord> aligned;
  // In type 1 a tab parts the words from their phonetics; type 0 gives a line with a tab to the
  // plain alignment.
  const bool phonetic = type == 1 && line.find('\t') != std::string::npos;
  std::string rec;
  if (phonetic) {
    line = joinHashGroups(line);
    rec = aligner.alignWithPhonetics(wavPath, line, words);
    // The aligner needed the phonetics, but the text matcher below is to get the words alone, so
    // the cut comes only now. joinHashGroups has to leave the tab in place: without one, resize
    // would be given npos and throw.
    line.resize(line.find('\t'));
  } else {
    rec = aligner.align(wavPath, line, words, &aligned);
    // Appended, not assigned, because recognizeSentence may already have stored the recogniser's
    // skipped words in the run.
    run.skippedWords.insert(run.skippedWords.end(), aligner.skippedWords().begin(), aligner.skippedWords().end());
  }

  WordErrorMap errorMap;
  std::vector<ScoreInfo> textFeatures;
  // Without extra text the feature list stays empty, which leads chooseNet to the classifier
  // rather than to a net.
  if (!extraText.empty()) textFeatures = textMatcher_.score(errorMap, line, extraText);

  // recognizeSentence compares this message to tell unwritten files from a failed alignment, so
  // the two cases must stay apart.
  if (rec.empty()) return errorResult(type, aligner.filesNotWritten() ? kErrWorkFilesNotWritten : kErrNoAlignResult);
  const std::vector<FAInfo> segments = phonetic ? readRecFile(rec, words) : readRecFile(rec, aligned);
  RemoveFile(rec.c_str());
  return scoreAlignment(segments, type, errorMap, textFeatures);
}

ScoreResult ScoreEngine::scoreAlignment(const std::vector<FAInfo>& segments, int type,
                                        WordErrorMap& errorMap,
                                        const std::vector<ScoreInfo>& textFeatures) const {
  const std::vector<double> b = valuesOf(textFeatures);
  // With nothing aligned, only the text features can be graded, by net 3 or 4. The flagged words
  // are not reported on this path.
  if (segments.empty()) {
    if (b.empty()) return errorResult(type, kErrNoFeatureProvided);
    const auto prediction = predictScore({}, b);
    if (!prediction) return errorResult(type, kErrNoFeatureProvided);
    ScoreResult result(type);
    result.score = std::max(prediction->score, 0);
    return result;
  }
  std::vector<double> a;
  if (wordRule_.loaded()) {
    // The scorers' counts of bad phones stay their own: the rule judges
    // each word as a whole in their place.
    WordErrorMap phoneCounts;
    a = valuesOf(collectScorerFeatures(segments, phoneCounts, type));
    wordRule_.judge(wordFigures(segments), errorMap);
  } else {
    a = valuesOf(collectScorerFeatures(segments, errorMap, type));
    wordCheck_.check(segments, errorMap);
  }

  std::vector<PronunMistake> mistakes;
  for (const auto& [index, infos] : errorMap) {
    double sum = 0;
    for (const auto& info : infos) sum += static_cast<float>(info.ratio);
    const std::string word = infos.empty() ? std::string() : infos.back().word;
    // Ratios and limit are both rounded to float. A single ratio of 0.7 becomes about 0.69999999,
    // equals the limit and gives 1; against the double 0.7 it would fall below and give 2. Ratios
    // of 0.3 and 0.5 add up to 0.8 and give 1.
    mistakes.emplace_back(sum < static_cast<double>(0.7f) ? 2 : 1, word, index, sum);
  }

  const auto prediction = predictScore(a, b);
  if (!prediction) return errorResult(type, kErrPredictFail);
  ScoreResult result(type);
  const int s = std::max(prediction->score, 0);
  const int n = static_cast<int>(errorMap.size());
  // A prediction of 0 or less is replaced by half the number of flagged words, rounded up and at
  // most 4: 3 words give 2, 9 words give 4, none gives 0.
  result.score = s > 0 ? s : std::min((n + 1) / 2, 4);
  // "Native-like" beside a word marked wrong, even as a doubt, would
  // contradict itself; it also keeps a text with a word swapped below the
  // right text whenever the swap is marked.
  if (!mistakes.empty()) result.score = std::min(result.score, kTopScore - 1);
  result.mistakes = std::move(mistakes);
  return result;
}

std::vector<ScoreInfo> ScoreEngine::collectScorerFeatures(const std::vector<FAInfo>& segments,
                                                          WordErrorMap& errorMap, int type) const {
  // Spoken sentences of type 2 are aligned as type 1, so they get the divisor 4 as well.
  const int divisor = type == 1 ? 4 : 2;
  std::vector<ScoreInfo> features;
  for (auto& scorer : scorers_) {
    auto part = scorer->score(segments, errorMap, divisor);
    features.insert(features.end(), part.begin(), part.end());
  }
  return features;
}

// Chooses by the sizes alone. With scorer features, 2 text features mean net 1, 4 mean net 2, none
// or five and more the classifier, while 1 or 3 fit nothing and give -1. Without them, 2 mean net
// 3 and 4 mean net 4. Two empty lists give no choice at all.
std::optional<PredictorChoice> ScoreEngine::chooseNet(const std::vector<double>& a,
                                                      const std::vector<double>& b) {
  PredictorChoice choice;
  const size_t nb = b.size();
  if (!a.empty()) {
    choice.netIndex = nb == 2 ? 1 : nb == 4 ? 2 : (nb == 0 || nb >= 5) ? 0 : -1;
  } else {
    if (nb == 0) return std::nullopt;
    choice.netIndex = nb == 2 ? 3 : nb == 4 ? 4 : -1;
  }
  // Scorer features go before text features, the order scoreNetInputs counts them in: 14 and 2
  // fill the 16 inputs of net 1.
  for (double v : a) choice.input.push_back(static_cast<float>(v));
  for (double v : b) choice.input.push_back(static_cast<float>(v));
  return choice;
}

std::optional<Prediction> ScoreEngine::predictScore(const std::vector<double>& a,
                                                    const std::vector<double>& b) const {
  const auto choice = chooseNet(a, b);
  if (!choice) return std::nullopt;
  engineLog() << choice->netIndex << "\t";
  if (choice->netIndex == 0) {
    // A recording the classifier places in no class (features far out in
    // every class's tails, or not numbers) is not graded by its count of
    // flagged words, which would rise with every mistake.
    const int cls = classifier_.predict(a);
    if (cls < 0) return std::nullopt;
    return Prediction{0, cls};
  }
  const auto net = nets_.find(choice->netIndex);
  // Covers both an index of -1 and a net that was not loaded.
  if (net == nets_.end()) return std::nullopt;
  const std::vector<float> out = net->second->run(choice->input);
  // The signs of the three outputs are read as a binary number, highest bit first, plus 1, so the
  // score lies between 1 and 8. Outputs of 0.4, -0.2 and 0.9 give 1 + 4 + 0 + 1 = 6.
  const int score = 1 + (out[0] >= 0 ? 4 : 0) + (out[1] >= 0 ? 2 : 0) + (out[2] >= 0 ? 1 : 0);
  return Prediction{choice->netIndex, score};
}

// Lists the sentences the recogniser may choose from. Only the first three pieces change places;
// later ones follow in their given order. Pieces A, B, C, D, E under the order "021" give "A C B D
// E".
std::string ScoreEngine::buildOrders(const std::string& piecesText, const std::string& answer) {
  std::vector<std::string> pieces = splitByString(piecesText, kSep);
  for (auto& p : pieces) trim(p);
  const size_t n = pieces.size();
  if (n == 0) return "";
  if (n == 1) return pieces[0];
  if (n == 2) return pieces[0] + " " + pieces[1] + kSep + pieces[1] + " " + pieces[0];
  std::string rest;
  for (size_t i = 3; i < n; ++i) rest += (i > 3 ? " " : "") + pieces[i];
  trim(rest);
  std::string orders;
  for (std::string_view order : kOrdersOfThree) {
    for (char d : order) orders += pieces[d - '0'] + " ";
    orders += rest;
    orders += kSep;
  }
  // The last separator is cut off so that no empty candidate follows it. With more than three
  // pieces the six orders are not all there are, so the answer itself is added as one more
  // candidate.
  if (n == 3) return orders.substr(0, orders.size() - std::string(kSep).size());
  return orders + answer;
}

ScoreResult ScoreEngine::recognizeSentence(ScoringRun& run, const std::string& wavPath, const std::string& text,
                                           const std::string& extraText) const {
  std::string line = text;
  // Done before the split, so that answer and pieces change alike: "50%" becomes "50percent" in
  // both.
  replaceAll(line, "%", "percent");
  engineLog() << line << "\n";
  const size_t sep = line.find(kSep);
  // Without pieces there is nothing to put in order.
  if (sep == std::string::npos) return errorResult(2, kErrNoFeatureProvided);
  // The first separator ends the answer; the ones after it part the pieces.
  const std::string answer = line.substr(0, sep);
  const std::string piecesText = line.substr(sep + std::string(kSep).size());

  const std::clock_t start = std::clock();
  const std::string orders = buildOrders(piecesText, answer);
  engineLog() << line << "\n" << "get orders time cost: " << static_cast<float>(secondsSince(start)) << "\n";

  const std::vector<std::string> candidates = splitByString(orders, kSep);
  SentenceRecognizer recognizer(dictionary(), *modelSet_, run.workFolder(), run.recording);
  const std::string reply = recognizer.recognize(wavPath, candidates, answer);
  run.skippedWords = recognizer.skippedWords();
  if (reply.empty()) return errorResult(2, kErrNoFeatureProvided);
  const std::vector<std::string> parts = splitByChar(reply, '#');
  // A usable reply has two fields around one "#". Any other text is passed on as the error
  // message.
  if (parts.size() != 2) {
    ScoreResult result = errorResult(2, kErrNoFeatureProvided);
    result.errmsg = reply;
    return result;
  }
  ScoreResult result(2);
  // atoi also gives 0 for a field that is no number. On 0 the recording is aligned with the answer
  // alone, and a score above 2 counts as 1, a lower one as 0.
  if (std::atoi(parts[0].c_str()) == 0) {
    const ScoreResult aligned = alignAndScore(run, wavPath, answer, extraText, 1);
    // Files not written say nothing of how the answer was said.
    if (aligned.errmsg == kErrWorkFilesNotWritten) return errorResult(2, aligned.errmsg);
    result.score = aligned.score > 2 ? 1 : 0;
  }
  return result;
}

ScoreResult ScoreEngine::errorResult(int type, const std::string& message) {
  return ScoreResult(type, message);
}
