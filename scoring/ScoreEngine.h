#pragma once
// The on-device scoring engine: aligns a recording with its reference text,
// scores the aligned phones and answers with a ScoreResult (or its JSON).
// The app and the scoring command reach it through scoring/Scoring.h.
//
// An engine is the loaded model of one model folder (model set, dictionary,
// scorers, nets, classifier), read-only while it scores: one engine serves
// any number of scorings, from any threads. What belongs to one scoring (its
// working folder, the words it left out) is the ScoringRun the caller hands
// in with it. The recogniser toolkit under the aligner runs one utterance at
// a time in the whole process (ToolkitCalls.h); everything else of two
// scorings runs side by side.
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scoring/FannNet.h"
#include "scoring/ForceAligner.h"
#include "scoring/NaiveBayesClassify.h"
#include "scoring/ScoreResult.h"
#include "scoring/ScorerBase.h"
#include "scoring/ScoringRun.h"
#include "scoring/TextMatcher.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitCalls.h"
#include "scoring/ToolkitUtils.h"
#include "scoring/WordCheck.h"
#include "scoring/WordRule.h"

class PhoneNets;
struct Recording;

// Which predictor scores a list of scorer features (A) and text features
// (B): 0 the classifier, 1 to 4 a score net, -1 none exists for the sizes.
struct PredictorChoice {
  int netIndex = -1;
  std::vector<float> input;
};

struct Prediction {
  int netIndex = 0;
  int score = 0;
};

// Score nets stored in the folder "scoremodel/nnet/" under 0 to 4.
inline constexpr int kScoreNetCount = 5;
// The three outputs of a score net.
inline constexpr unsigned kScoreNetOutputs = 3;
// Features of the phone, rank and segment-duration scorers together.
inline constexpr unsigned kScorerFeatureCount = 3 + 5 + 6;

class ScoreEngine {
 public:
  // Loads the model folder's models (the dictionary on first use).
  explicit ScoreEngine(const std::string& modelDir);
  ScoreEngine(const ScoreEngine&) = delete;
  ScoreEngine& operator=(const ScoreEngine&) = delete;

  // Scores one recording, reading its file once. The run's working folder
  // takes the utterance's files and its skippedWords the reference words
  // left out; a run serves one scoring at a time.
  ScoreResult score(ScoringRun& run, const std::string& wavPath, const std::string& text, int type,
                    int timeOffsetMs, const std::string& extraText) const;
  // The same of a recording read already: nothing reads its file again.
  ScoreResult score(ScoringRun& run, const Recording& recording, const std::string& text, int type,
                    int timeOffsetMs, const std::string& extraText) const;
  // The same result as its JSON.
  std::string getFeedback(ScoringRun& run, const std::string& wavPath, const std::string& text, int type,
                          int timeOffsetMs, const std::string& extraText) const;
  // The sample rate of the folder's models: the one a recording must have.
  int sampleRate() const { return sampleRate_; }

  // Steps, public for tests.
  ScoreResult scoreAlignment(const std::vector<FAInfo>& segments, int type, WordErrorMap& errorMap,
                             const std::vector<ScoreInfo>& textFeatures) const;
  static std::optional<PredictorChoice> chooseNet(const std::vector<double>& a,
                                                  const std::vector<double>& b);
  std::optional<Prediction> predictScore(const std::vector<double>& a, const std::vector<double>& b) const;
  // The three scorers' features in their fixed order (model training and
  // evaluation read them as the classifier does).
  std::vector<ScoreInfo> collectScorerFeatures(const std::vector<FAInfo>& segments,
                                               WordErrorMap& errorMap, int type) const;
  static std::string buildOrders(const std::string& piecesText, const std::string& answer);
  static size_t speakerLabelEnd(const std::string& text);
  // The words a reading of text is aligned and judged by, as byte spans of
  // text: a mistake's "pos" indexes this list. A speaker label is no word.
  static std::vector<TextSpan> referenceWordSpans(const std::string& text);
  static ScoreResult errorResult(int type, const std::string& message);
  // The input size each score net is made for: the scorer features (none
  // for nets 3 and 4) followed by two or four text features.
  static unsigned scoreNetInputs(int index);
  // What is wrong with the model folder or its loading, naming the file;
  // nothing when the engine can score. Scorings answer with it as the error.
  // Damage a scoring met in a file read only as scorings need it counts
  // from then on (ModelFolderCheck::problemMetInUse).
  std::optional<std::string> folderProblem() const;

  // The model's pronunciation dictionary, read on first use.
  const ToolkitUtils& dictionary() const;
  // The model set, and the forced aligner with its files in the run's
  // folder: an engine whose folder the check refused has neither.
  const ToolkitModelSet& modelSet() const { return *modelSet_; }
  ForceAligner aligner(const ScoringRun& run) const;

  const std::string& modelDir() const { return modelDir_; }
  bool hasNet(int index) const { return nets_.count(index) != 0; }
  size_t scorerCount() const { return scorers_.size(); }
  const NaiveBayesClassify& classifier() const { return classifier_; }
  const WordCheck& wordCheck() const { return wordCheck_; }
  const WordRule& wordRule() const { return wordRule_; }
  // The words' figures the word rule weighs.
  std::vector<WordGoodness> wordFigures(const std::vector<FAInfo>& segments) const;

 private:
  // The scorers, the phone scorer with the nets the folder check read.
  void loadModels(PhoneNets phoneNets);
  void initRecognizer();
  void loadNets();
  // A scoring begun at `start`, of the recording at wavPath as it was read;
  // nothing when its file could not be read or a type that scores nothing
  // did not read it.
  ScoreResult scoreRead(ScoringRun& run, std::clock_t start, const std::string& wavPath, const Recording* recording,
                        const std::string& text, int type, int timeOffsetMs, const std::string& extraText) const;
  ScoreResult alignAndScore(ScoringRun& run, const std::string& wavPath, const std::string& text,
                            const std::string& extraText, int type) const;
  ScoreResult recognizeSentence(ScoringRun& run, const std::string& wavPath, const std::string& text,
                                const std::string& extraText) const;

  std::string modelDir_;
  TextMatcher textMatcher_;
  std::vector<std::unique_ptr<ScorerBase>> scorers_;
  std::map<int, std::unique_ptr<FannNet>> nets_;
  NaiveBayesClassify classifier_;
  WordCheck wordCheck_;
  WordRule wordRule_;
  // Two of the scorers, whose models the word rule's figures read.
  const PhoneScorer* phoneScorer_ = nullptr;
  const SegDurationScorer* durationScorer_ = nullptr;
  std::unique_ptr<ToolkitModelSet> modelSet_;
  // The dictionary file, read once for the folder check and the look-ups.
  std::shared_ptr<const PronunciationDictionary> dictionaryFile_;
  // Read by the first scoring that needs it, whichever thread that is.
  mutable std::once_flag dictionaryRead_;
  mutable std::unique_ptr<ToolkitUtils> dictionary_;
  std::optional<std::string> folderProblem_;
  int sampleRate_ = 0;
};
