#pragma once
// The fitting steps of the scorer-model trainer: each takes plain numbers
// (aligned segments' figures, human scores) and gives a model in the form
// the engine's loaders read. The trainer's main program aligns the speech
// and feeds them; the tests feed them tiny hand-made data.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "scoring/GaussModel.h"
#include "scoring/PronunciationAligner.h"
#include "scoring/ScoreResult.h"
#include "scoring/WordCheck.h"
#include "scoring/WordRule.h"

struct fann;
class ToolkitUtils;

namespace scorertrain {

// A native speaker's phone counts as said right (raters score 0 to 2).
inline constexpr double kNativePhoneScore = 2.0;

// One recording of the corpus with its reference text, the phones of its
// words and, for rated learner speech, the raters' scores.
struct Utterance {
  std::string id, wav, kind, text;
  double total = -1, accuracy = -1;
  std::vector<WordPhones> words;           // rated or dictionary phones
  std::vector<std::vector<double>> rated;  // rater score per phone (-1 unknown)
  std::vector<double> wordAccuracy;        // rater word accuracy (-1 unknown)
};

// The raters' scores file (one JSON object a line, keyed by its text
// "id"); "-" reads nothing. A line that is not such an object is left out
// and counted in `skipped`; blank lines are not counted. False when the
// file cannot be read.
bool readScores(const std::string& path, std::map<std::string, nlohmann::json>& scores,
                size_t* skipped = nullptr);

// A field of a rated record's object, null where the object has none (or
// is not an object); a score there, -1 where it is not a number. The file
// comes from outside: its records are read for what they hold.
const nlohmann::json& ratedField(const nlohmann::json& object, const char* key);
double ratedScore(const nlohmann::json& object, const char* key);

// Fills the phones of the utterance's words: the rated phones when the
// scores hold the utterance, else the dictionary's first pronunciation.
// False when a word has no usable pronunciation.
bool preparePhones(Utterance& u, const std::map<std::string, nlohmann::json>& scores,
                   const ToolkitUtils& dict);

// One word of a text changed for another: its position (-1 for no change)
// and the word put there.
struct WordChange {
  int at = -1;
  std::string word;
};

// Changes the word at position hash % size for the first word of `pool`,
// from position hash / 13 on, that the dictionary can say and that sounds
// unlike the word it replaces (no homophone). No change when the text has
// no word or the pool no such word.
WordChange changeOneWord(const std::vector<std::string>& words, const std::vector<std::string>& pool,
                         uint64_t hash, const ToolkitUtils& dict);

// Score classes the engine reports (the follow-reading card turns 5 into
// its best grade and 1 into its worst).
inline constexpr int kLowestClass = 1;
inline constexpr int kHighestClass = kTopScore;

// A hash of the text that is the same on every machine and run (picks
// the swapped phones and changed words repeatably).
uint64_t stableHash(const std::string& text);

// The engine's class for a human sentence total on the 0-10 scale: 0-2
// gives 1, 3-4 gives 2, 5-6 gives 3, 7-8 gives 4, 9-10 gives 5.
int scoreClassOfTotal(double total);

// The model phone for a phone of the corpus's phone set with its stress
// digit ("AH0" is the reduced "ax", "AH1" the full "ah"); "" when unknown.
std::string modelPhoneOfCorpusPhone(const std::string& corpusPhone);

// Learner-typical substitutions: the phone said (first) where the word
// has the second. Training aligns correct speech against the second to get
// segments of a mispronounced phone.
const std::vector<std::pair<std::string, std::string>>& learnerSwaps();

// Mean and standard deviation of ln(frames) over the given segment
// lengths (population spread, never below `sdFloor`). Lengths of zero or
// less are left out; no usable length gives nullopt-like {0, -1}.
GaussModel fitLogDuration(const std::vector<double>& frames, double sdFloor);

// Mean and standard deviation of each column of `rows` (population
// spread plus `sdFloor`). Non-finite values are left out of a column.
std::vector<GaussModel> fitColumns(const std::vector<std::vector<double>>& rows, double sdFloor);

// One class line of the classifier's model file: the class id, then
// mean;sd per feature, in fixed-point decimals (the loader reads no
// exponents).
std::string classModelLine(int classId, const std::vector<GaussModel>& models);

// A limit on a measure where higher is better: values below it are
// rejected. `limit` is the highest value that rejects at most the given
// share of the right values; `falseReject` and `caught` are the shares of
// right and wrong values below it.
struct OperatingPoint {
  double limit = 0, falseReject = 0, caught = 0;
};
OperatingPoint lowerLimit(std::vector<double> right, const std::vector<double>& wrong, double maxFalseReject);

// A limit on a measure where higher is worse: values above it are flagged.
// The lowest limit that flags at most the share `budget` of `right`;
// +infinity when there is none.
double upperLimit(const std::vector<double>& right, double budget);

// A ridge regression of `targets` on the columns of `rows`: y = intercept
// + sum of beta[i] * x[i] on the raw features. Columns are standardised
// for the fit (`lambda` is the penalty per standardised coefficient).
struct LinearFit {
  std::vector<double> mean, sd, beta;
  double intercept = 0;
  double predict(const std::vector<double>& x) const;
};
LinearFit ridgeFit(const std::vector<std::vector<double>>& rows, const std::vector<double>& targets,
                   double lambda, const std::vector<bool>& use = {});

// A logistic regression of `positive` on the columns of `rows`, the two
// classes weighed alike: predict(x) is the log odds of a positive on the raw
// features. `lambda` is the penalty per standardised coefficient.
LinearFit logisticFit(const std::vector<std::vector<double>>& rows, const std::vector<bool>& positive,
                      double lambda);

// Cut points t[0..n-2] on `scores` that give n ordered classes the shares
// the `classes` (lowest, lowest + 1, ...) have: a score above t[k] is of a
// class above lowest + k.
std::vector<double> matchingCuts(std::vector<double> scores, const std::vector<int>& classes, int lowest,
                                 int count);

// The cut points that make the classes of `scores` correlate best with
// `totals` (Pearson), from `start` on: each cut in turn moves to the best of
// the scores between its neighbours, for a few rounds. The lowest class
// keeps at least the share `lowestShare` of the scores.
std::vector<double> correlatedCuts(const std::vector<double>& scores, const std::vector<double>& totals,
                                   std::vector<double> start, double lowestShare);

// Class models for the naive Bayes rule (the argmax over classes of the
// summed log normal densities) that make it an ordered classifier on the
// linear score of `fit`: class lowest + k wins when the score lies between
// cuts[k-1] and cuts[k]. Every feature the fit uses has one spread for all
// classes and means that step with the class, so the densities' sum is
// linear in the score; feature `carrier` (unused by the fit) carries each
// class's offset in the normalising factor of a spread far wider than the
// feature's own, where its value no longer matters.
std::map<int, std::vector<GaussModel>> orderedClassModels(const LinearFit& fit, size_t carrier,
                                                          const std::vector<double>& cuts, int lowest);

// Words the word rule is fitted on, by what they are.
enum class WordKind { NativeRight, TenRight, LowWrong, ChangedWrong };
struct WordSample {
  std::array<double, 2 * kWordFigures> input;  // as WordRule::inputs gives them
  WordKind kind;
};
struct WordRuleBudgets {
  double native = 0.015;    // the share of native speech's words flagged
  double ten = 0.04;        // the share of learners' words rated 10 flagged
  double plainShare = 0.33;  // of those, the share a plain mistake may take
  double ridge = 1e-3;       // penalty of the weights
};
// The rule for words of one phone count: a logistic regression of "said
// wrong" (the learners' words rated 0-4 and changed words) against "said
// right" (native speech and words rated 10), its limits the lowest log odds
// that keep the words said right that are flagged within the budgets.
// Nothing when either side has fewer than 10 words.
std::optional<WordRuleLine> fitWordRuleLine(const std::vector<WordSample>& samples, const WordRuleBudgets& budgets);

// A saved net's owner.
struct FannDeleter {
  void operator()(fann* net) const;
};
using FannPtr = std::unique_ptr<fann, FannDeleter>;

struct NetOptions {
  unsigned hidden = 8;  // 0: a linear net without hidden layer
  unsigned epochs = 300;
  unsigned seed = 1;
};

// Trains a net on (input, target) rows with batch resilient propagation:
// inputs are standardised for training and the standardisation is folded
// into the first layer's weights, so the saved net runs on raw inputs as
// the engine feeds them. Hidden units are symmetric sigmoids, outputs
// linear. The same rows and options give the same net.
FannPtr trainNet(const std::vector<std::vector<float>>& inputs,
                 const std::vector<std::vector<float>>& targets, const NetOptions& options);

// Makes a net trained on standardised inputs, (x - mean) / sd, run on the
// raw x: each first-layer weight is divided by its input's sd and the
// first layer's bias takes up the means. The engine feeds its nets raw
// inputs and applies no scaling of the library's own, so the scaling
// lives in the weights.
void foldInputScaling(fann* net, const std::vector<double>& mean, const std::vector<double>& sd);

// The net's outputs for one input row.
std::vector<float> runNet(fann* net, std::vector<float> input);

// Adds `delta` to the bias weight of every output unit.
void shiftOutputBias(fann* net, float delta);

bool saveNet(fann* net, const std::string& path);

// Area under the ROC curve: the chance that a random positive scores above
// a random negative (ties count half). 0.5 when either list is empty.
double areaUnderCurve(const std::vector<double>& negatives, const std::vector<double>& positives);

// Pearson correlation; 0 when fewer than two pairs or no spread.
double pearson(const std::vector<double>& x, const std::vector<double>& y);

// The confusion list of a phone: the phones that most often outscored it
// where it was said wrongly, most frequent first (ties by name), at most
// `limit`, each seen at least `minCount` times.
std::vector<std::string> confusionList(const std::map<std::string, int>& counts, size_t limit,
                                       int minCount);

}  // namespace scorertrain
