#include "tests/support/ScoreModelFixture.h"

#include <floatfann.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "scoring/PhoneScorer.h"
#include "scoring/PhoneticSymbols.h"
#include "scoring/RankScorer.h"
#include "scoring/ScoreConsts.h"
#include "scoring/SegDurationScorer.h"
#include "scoring/TextUtils.h"
#include "tests/support/FixtureSpeech.h"
#include "tests/support/ModelFixture.h"

namespace scoremodelfixture {

namespace fs = std::filesystem;

namespace {

constexpr int kPhoneFrames = 8;  // length of every generated phone
// The phone scorer's hidden units compare two per-frame scores; the output
// unit then needs every one of the 43 comparisons won.
constexpr int kCompetitors = kPhoneCount - 1;

bool WriteText(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

using FannPtr = std::unique_ptr<fann, decltype(&fann_destroy)>;

// Sets every connection's weight from `weight(from, to)` and saves the net.
template <typename WeightFn>
bool SaveNet(fann* net, const fs::path& path, WeightFn weight) {
  std::vector<fann_connection> connections(fann_get_total_connections(net));
  fann_get_connection_array(net, connections.data());
  for (auto& c : connections) c.weight = weight(c.from_neuron, c.to_neuron);
  fann_set_weight_array(net, connections.data(), static_cast<unsigned>(connections.size()));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return fann_save(net, path.string().c_str()) == 0;
}

// Neurons are numbered layer by layer, each layer followed by its bias.
bool WritePhoneNet(const fs::path& path, int own) {
  FannPtr net(fann_create_standard(3, kPhoneCount + 1, kCompetitors, 1), fann_destroy);
  if (!net) return false;
  fann_set_activation_function_hidden(net.get(), FANN_SIGMOID_SYMMETRIC);
  fann_set_activation_steepness_hidden(net.get(), 1.0f);
  fann_set_activation_function_output(net.get(), FANN_LINEAR);
  const unsigned inputBias = kPhoneCount + 1;
  const unsigned firstHidden = inputBias + 1;
  const unsigned hiddenBias = firstHidden + kCompetitors;
  const unsigned output = hiddenBias + 1;
  return SaveNet(net.get(), path, [&](unsigned from, unsigned to) -> float {
    if (to == output) return from == hiddenBias ? -(kCompetitors - 1.0f) : 1.0f;
    const int j = static_cast<int>(to - firstHidden);
    const int competitor = j < own ? j : j + 1;
    if (from == static_cast<unsigned>(own + 1)) return 1.0f;
    if (from == static_cast<unsigned>(competitor + 1)) return -1.0f;
    return 0.0f;
  });
}

// A linear net whose three outputs are the mean of the text features (the
// last `textInputs` inputs) less 0.5, 0.25 and 0.75: a transcript that
// matches well turns on the outputs worth 4, 2 and 1.
bool WriteScoreNet(const fs::path& path, unsigned inputs, unsigned textInputs) {
  FannPtr net(fann_create_standard(2, inputs, 3), fann_destroy);
  if (!net) return false;
  fann_set_activation_function_output(net.get(), FANN_LINEAR);
  const unsigned bias = inputs;
  const float thresholds[3] = {0.5f, 0.25f, 0.75f};
  return SaveNet(net.get(), path, [&](unsigned from, unsigned to) -> float {
    const unsigned o = to - (bias + 1);
    if (from == bias) return textInputs == 0 ? -1.0f : -thresholds[o];
    if (textInputs > 0 && from >= inputs - textInputs) return 1.0f / textInputs;
    return 0.0f;
  });
}

// Squared distance of the generated means of two phones (middle state).
double Distance(int a, int b) {
  const auto ma = modelfixture::PhoneStateMean(a, 3), mb = modelfixture::PhoneStateMean(b, 3);
  double d = 0;
  for (size_t i = 0; i < ma.size(); ++i) d += (ma[i] - mb[i]) * (ma[i] - mb[i]);
  return d;
}

// An aligned phone `phone` that was said as `spoken`, as the alignment
// reports it: per-phone log scores over its frames and its rank.
FAInfo Segment(const std::string& phone, const std::string& spoken, int frames, double start,
               const std::string& word, int wordIndex) {
  const ScoreConsts& consts = ScoreConsts::getInstance();
  const int p = consts.phoneIndexOf(phone), s = consts.phoneIndexOf(spoken);
  FAInfo seg;
  seg.start = start;
  seg.end = start + frames;
  seg.phone = phone;
  seg.word = word;
  seg.wordIndex = wordIndex;
  for (int k = 0; k < kPhoneCount; ++k)
    seg.phoneScores[k] = static_cast<float>(frames * (-0.5 * modelfixture::kVecSize - 0.5 * Distance(s, k)));
  seg.score = seg.phoneScores[p];
  const bool vowel = consts.isVowel(phone);
  for (int k = 0; k < kPhoneCount; ++k)
    if (k != p && consts.isVowel(kPhones[k]) == vowel && kPhones[k] != kSilencePhone &&
        seg.phoneScores[k] > seg.score)
      ++seg.rank;
  return seg;
}

const std::vector<std::string> kTrainingTexts = {
    "good morning how are you", "hello world",       "thank you very much",
    "i like tea",               "nice to meet you",  "what is the time",
    "i am here",                "good evening",      "see you on monday"};

// The features the scorers give for a simulated utterance in which the
// phones picked by `bad` were said as another phone and at another length.
std::vector<double> Features(const std::vector<ScorerBase*>& scorers, const std::string& text,
                             int badPercent) {
  std::vector<FAInfo> segments;
  double t = 20;
  int n = 0;
  const auto words = splitWhitespace(text);
  for (size_t w = 0; w < words.size(); ++w) {
    const auto phones = PhonesOf(words[w]);
    if (phones.empty()) continue;
    for (const auto& phone : phones[0]) {
      const bool bad = (n++ * 37 + static_cast<int>(w) * 11) % 100 < badPercent;
      const int p = ScoreConsts::getInstance().phoneIndexOf(phone);
      const std::string spoken = bad ? std::string(kPhones[(p + 7) % kPhoneCount]) : phone;
      const int frames = bad ? (n % 2 ? 3 : 30) : kPhoneFrames;
      segments.push_back(Segment(phone, spoken, frames, t, words[w], static_cast<int>(w)));
      t += frames;
    }
  }
  WordErrorMap errors;
  std::vector<double> values;
  for (ScorerBase* s : scorers)
    for (const auto& f : s->score(segments, errors, 2)) values.push_back(f.value);
  return values;
}

std::string ClassModelText(const std::string& root) {
  PhoneScorer phone;
  RankScorer rank;
  SegDurationScorer duration;
  std::vector<ScorerBase*> scorers = {&phone, &rank, &duration};
  for (ScorerBase* s : scorers) {
    s->setModelFolder(root);
    s->load();
  }
  std::ostringstream out;
  const std::pair<int, int> classes[] = {{1, 100}, {2, 50}, {3, 25}, {4, 0}};
  for (const auto& [id, badPercent] : classes) {
    std::vector<std::vector<double>> rows;
    for (const auto& text : kTrainingTexts) rows.push_back(Features(scorers, text, badPercent));
    out << id;
    for (size_t f = 0; f < rows[0].size(); ++f) {
      double sum = 0, sq = 0;
      for (const auto& r : rows) sum += r[f];
      const double mean = sum / rows.size();
      for (const auto& r : rows) sq += (r[f] - mean) * (r[f] - mean);
      // A spread wide enough that a real alignment, which the simulation
      // only approximates, still has a density under every class.
      const double sd = std::sqrt(sq / rows.size()) + 0.05 + 0.25 * std::fabs(mean);
      char field[64];
      std::snprintf(field, sizeof field, " %.6f;%.6f", mean, sd);
      out << field;
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace

const std::vector<DictWord>& Dictionary() {
  static const std::vector<DictWord> words = {
      {"A", {"ax"}},
      {"AM", {"ae", "m"}},
      {"ARE", {"aa"}},
      {"EVENING", {"iy", "v", "n", "ih", "ng"}},
      {"FIVE", {"f", "ay", "v"}},
      {"GOOD", {"g", "uh", "d"}},
      {"HELLO", {"hh", "ax", "l", "ow"}},
      {"HERE", {"hh", "ia"}},
      {"HOW", {"hh", "aw"}},
      {"I", {"ay"}},
      {"IS", {"ih", "z"}},
      {"LIKE", {"l", "ay", "k"}},
      {"MEET", {"m", "iy", "t"}},
      {"MONDAY", {"m", "ah", "n", "d", "ey"}},
      {"MORNING", {"m", "ao", "n", "ih", "ng"}},
      {"MUCH", {"m", "ah", "ch"}},
      {"NICE", {"n", "ay", "s"}},
      {"NINE", {"n", "ay", "n"}},
      {"ON", {"oh", "n"}},
      {"SEE", {"s", "iy"}},
      {"TEA", {"t", "iy"}},
      {"THANK", {"th", "ae", "ng", "k"}},
      {"THE", {"dh", "ax"}},
      {"TIME", {"t", "ay", "m"}},
      {"TO", {"t", "uw"}},
      {"VERY", {"v", "eh", "r", "iy"}},
      {"WHAT", {"w", "oh", "t"}},
      {"WORLD", {"w", "er", "l", "d"}},
      {"YOU", {"y", "uw"}},
  };
  return words;
}

std::vector<std::vector<std::string>> PhonesOf(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  for (const auto& w : splitWhitespace(text)) {
    const std::string upper = toUpperCopy(w);
    for (const auto& d : Dictionary())
      if (d.word == upper) out.push_back(d.phones);
  }
  return out;
}

bool WriteRecording(const std::string& path, const std::string& text) { return WriteRecording(path, PhonesOf(text)); }

bool WriteRecording(const std::string& path, const std::vector<std::vector<std::string>>& wordPhones) {
  return fixturespeech::WriteWav(path,
                                 fixturespeech::Synthesise(fixturespeech::SegmentsFor(wordPhones, kPhoneFrames)));
}

bool WriteScoreModelFolder(const std::string& rootText) {
  const fs::path root(rootText);
  if (!fixturespeech::WriteModelFolder(root.string())) return false;
  bool ok = true;

  std::string dict;
  for (const auto& d : Dictionary()) {
    dict += d.word;
    for (const auto& p : d.phones) dict += (&p == &d.phones.front() ? "\t" : " ") + p;
    dict += "\n";
  }
  ok &= WriteText(root / "hmmconf" / "beep", dict);

  // Phonetic symbols of the phones, for texts that bring their own
  // transcription.
  std::string map;
  for (const auto& [phone, symbol] : kPhoneSymbols)
    map += std::string(phone) + "\t" + std::string(symbol) + "\n";
  ok &= WriteText(root / kPhoneticMapPath, map);

  // Each phone is most easily taken for the phones whose generated means lie
  // nearest to its own.
  std::string confusions, durations, weights;
  for (int p = 0; p < kPhoneCount; ++p) {
    if (kPhones[p] == kSilencePhone) continue;
    std::vector<std::pair<double, int>> near;
    for (int k = 0; k < kPhoneCount; ++k)
      if (k != p && kPhones[k] != kSilencePhone) near.push_back({Distance(p, k), k});
    std::sort(near.begin(), near.end());
    confusions += std::string(kPhones[p]);
    // Appended piece by piece: GCC 12 at -O2 takes "\t" + a temporary string
    // for overlapping copies (a false -Wrestrict).
    for (int i = 0; i < 3; ++i) {
      confusions += '\t';
      confusions += kPhones[near[i].second];
      confusions += ",0.3";
    }
    confusions += "\n";
    char line[64];
    std::snprintf(line, sizeof line, "%s %.6f;%.6f\n", std::string(kPhones[p]).c_str(),
                  std::log(static_cast<double>(kPhoneFrames)), 0.4);
    durations += line;
    weights += std::string(kPhones[p]) + "\t1.0\n";
    ok &= WritePhoneNet(root / kPhoneNetsDir / (std::string(kPhones[p]) + ".net"), p);
  }
  ok &= WriteText(root / kConfusionPath, confusions);
  ok &= WriteText(root / kDurationPath, durations);
  ok &= WriteText(root / kPhoneWeightsPath, weights);

  constexpr unsigned kScorerFeatures = 14;
  const std::pair<unsigned, unsigned> shapes[] = {
      {kScorerFeatures, 0}, {kScorerFeatures + 2, 2}, {kScorerFeatures + 4, 4}, {2, 2}, {4, 4}};
  for (int i = 0; i < 5; ++i)
    ok &= WriteScoreNet(root / kScoreNetsDir / (std::to_string(i) + ".net"), shapes[i].first,
                        shapes[i].second);

  ok &= WriteText(root / kClassModelPath, ClassModelText(root.string() + "/"));
  return ok;
}

}  // namespace scoremodelfixture
