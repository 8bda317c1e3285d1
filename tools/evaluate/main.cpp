// sunfall-evaluate MODEL_DIR LIST SCORES_JSONL|-: measures how well a model
// folder scores speech it was never trained on.
//
// LIST lines (tab-separated): group, utterance id, WAV path, kind ("native"
// or "learner"), reference text. For every group it prints how often the
// right text outscores the text with one word changed and a different
// sentence, how well the reported mistakes find the changed word, and the
// false mistakes per 100 words on the right text; for learner speech with
// rater scores in SCORES_JSONL also the correlation of the score with the
// raters' sentence total and accuracy, and the area under the ROC curve of
// the phone nets' output for phones rated 0 against phones rated 2.
//
// "Outscores" compares the engine's score first (an error result counts
// below every score) and breaks ties with phone.all, the weighted mean
// output of the phone nets over the same alignment.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scoring/EngineLog.h"
#include "scoring/FannNet.h"
#include "scoring/ForceAligner.h"
#include "scoring/PhoneScorer.h"
#include "scoring/PronunciationAligner.h"
#include "scoring/ScoreConsts.h"
#include "scoring/ScoreEngine.h"
#include "scoring/ScoringRun.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"
#include "tools/scorertrain/ScorerTraining.h"

using namespace scorertrain;

namespace {

// Rater phone scores are means over raters.
constexpr double kRatedWrong = 0.5;
constexpr double kRatedRight = 1.5;

// Words that take the place of one word of the text: common, and unlike
// each other in their first sounds.
const std::vector<std::string> kReplacements = {
    "table", "river", "yellow", "garden", "sugar", "monkey", "pencil", "window",
    "basket", "thunder", "jacket", "lemon", "cheese", "violin", "zebra", "kitchen"};

struct Scored {
  bool ok = false;
  int score = 0;
  double tie = -std::numeric_limits<double>::infinity();
  std::vector<int> mistakes;
};

bool outscores(const Scored& a, const Scored& b) {
  const int sa = a.ok ? a.score : -1, sb = b.ok ? b.score : -1;
  if (sa != sb) return sa > sb;
  return a.tie > b.tie;
}

// The engine's read-aloud scoring (alignment, result reader, scorers and
// classifier) with the scorer features kept for the tie figure.
Scored scoreText(const ScoreEngine& engine, const ScoringRun& run, const std::string& wav,
                 const std::string& text) {
  Scored s;
  std::vector<std::string> words;
  std::vector<AlignedWord> aligned;
  const std::string rec = engine.aligner(run).align(wav, text, words, &aligned);
  if (rec.empty()) return s;
  const std::vector<FAInfo> segments = readRecFile(rec, aligned);
  std::remove(rec.c_str());
  if (segments.empty()) return s;
  WordErrorMap errors;
  const ScoreResult r = engine.scoreAlignment(segments, 0, errors, {});
  if (r.status != 0) return s;
  s.ok = true;
  s.score = r.score;
  for (const PronunMistake& m : r.mistakes) s.mistakes.push_back(m.pos);
  WordErrorMap scratch;
  const auto features = engine.collectScorerFeatures(segments, scratch, 0);
  if (features.size() > 1 && std::isfinite(features[1].value)) s.tie = features[1].value;
  return s;
}

struct Item {
  std::string group, id, wav, kind, text;
};

struct GroupFigures {
  int utts = 0, changedTrials = 0, changedWins = 0, otherTrials = 0, otherWins = 0;
  int mistakesReported = 0, mistakesOnChanged = 0, changedFound = 0;
  int words = 0, falseMistakes = 0;
  std::vector<double> score, tie, total, accuracy;
  std::vector<double> phoneRight, phoneWrong;
};

std::string percent(int num, int den) {
  if (den == 0) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 100.0 * num / den);
  return buf;
}

std::string fixed(double v, bool valid) {
  if (!valid) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sunfall-evaluate MODEL_DIR LIST SCORES_JSONL|-\n");
    return 2;
  }
  const std::string dir = withTrailingSlash(argv[1]);
  std::map<std::string, nlohmann::json> scores;
  if (!readScores(argv[3], scores)) {
    std::fprintf(stderr, "sunfall-evaluate: cannot read %s\n", argv[3]);
    return 1;
  }
  std::vector<Item> items;
  {
    std::ifstream in(argv[2]);
    if (!in) {
      std::fprintf(stderr, "sunfall-evaluate: cannot read %s\n", argv[2]);
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      const auto f = splitByChar(line, '\t');
      if (f.size() >= 5) items.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
  }
  std::ostringstream quiet;
  setEngineLog(&quiet);
  // The toolkit prints its progress on standard output; only the table
  // goes there.
  std::fflush(stdout);
  const int realOut = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, 1);
  const ScoreEngine engine(dir);
  const ToolkitUtils& dict = engine.dictionary();
  const ScoringRun run = ScoringRun::inModelFolder(dir);
  std::map<std::string, std::unique_ptr<FannNet>> phoneNets;
  for (std::string_view p : kPhones)
    if (auto net = FannNet::load(dir + std::string(kPhoneNetsDir) + std::string(p) + ".net", kPhoneNetInputs, 1))
      phoneNets[std::string(p)] = std::move(net);

  std::vector<std::string> order;
  std::map<std::string, std::vector<const Item*>> groups;
  for (const Item& it : items) {
    if (!groups.count(it.group)) order.push_back(it.group);
    groups[it.group].push_back(&it);
  }
  std::map<std::string, GroupFigures> figures;
  size_t done = 0;
  for (const std::string& g : order) {
    const auto& list = groups[g];
    GroupFigures& fig = figures[g];
    for (size_t i = 0; i < list.size(); ++i) {
      const Item& it = *list[i];
      const Scored right = scoreText(engine, run, it.wav, it.text);
      ++fig.utts;
      std::vector<std::string> words = splitWhitespace(cleanReferenceText(it.text));
      if (words.empty()) continue;
      if (it.kind == "native") {
        fig.words += static_cast<int>(words.size());
        fig.falseMistakes += static_cast<int>(right.mistakes.size());
      }
      // One word changed for a word of the dictionary that differs from it.
      const uint64_t h = stableHash(it.id);
      const size_t at = h % words.size();
      std::string replacement;
      for (size_t k = 0; k < kReplacements.size() && replacement.empty(); ++k) {
        const std::string& cand = kReplacements[(h / 13 + k) % kReplacements.size()];
        if (toUpperCopy(cand) != toUpperCopy(words[at]) && !dict.lookupWord(cand, false).pronunciations.empty())
          replacement = cand;
      }
      // A folder whose dictionary lacks every candidate still meets the
      // changed text as the engine would: the unknown word left out.
      if (replacement.empty()) replacement = kReplacements[(h / 13) % kReplacements.size()];
      if (toUpperCopy(replacement) != toUpperCopy(words[at])) {
        std::vector<std::string> changedWords = words;
        changedWords[at] = replacement;
        std::string changed;
        for (const auto& w : changedWords) changed += (changed.empty() ? "" : " ") + w;
        const Scored c = scoreText(engine, run, it.wav, changed);
        ++fig.changedTrials;
        fig.changedWins += outscores(right, c);
        fig.mistakesReported += static_cast<int>(c.mistakes.size());
        bool found = false;
        for (int pos : c.mistakes)
          if (pos == static_cast<int>(at)) found = true;
        fig.mistakesOnChanged += found;
        fig.changedFound += found;
      }
      // A different sentence of the same group.
      for (size_t k = 1; k < list.size(); ++k) {
        const Item& other = *list[(i + k) % list.size()];
        if (toUpperCopy(cleanReferenceText(other.text)) == toUpperCopy(cleanReferenceText(it.text))) continue;
        const Scored o = scoreText(engine, run, it.wav, other.text);
        ++fig.otherTrials;
        fig.otherWins += outscores(right, o);
        break;
      }
      // Rated learner speech: the score against the raters, the phone nets
      // against the rated phones.
      const auto rated = scores.find(it.id);
      if (rated != scores.end()) {
        Utterance u;
        u.id = it.id;
        u.wav = it.wav;
        u.kind = it.kind;
        u.text = it.text;
        if (preparePhones(u, scores, dict)) {
          if (right.ok) {
            fig.score.push_back(right.score);
            fig.tie.push_back(right.tie);
            fig.total.push_back(u.total);
            fig.accuracy.push_back(u.accuracy);
          }
          std::vector<double> flat;
          for (const auto& r : u.rated) flat.insert(flat.end(), r.begin(), r.end());
          const std::vector<FAInfo> segs = alignPronunciations(engine.modelSet(), run.workFolder(), u.wav, u.words);
          if (segs.size() == flat.size())
            for (size_t k = 0; k < segs.size(); ++k) {
              const auto net = phoneNets.find(segs[k].phone);
              if (net == phoneNets.end() || flat[k] < 0) continue;
              const double out = net->second->run(phoneNetInput(segs[k]))[0];
              if (flat[k] <= kRatedWrong) fig.phoneWrong.push_back(out);
              if (flat[k] >= kRatedRight) fig.phoneRight.push_back(out);
            }
        }
      }
      if (++done % 50 == 0) std::fprintf(stderr, "evaluate: %zu of %zu\n", done, items.size());
    }
  }
  std::fflush(stdout);
  if (realOut >= 0) dup2(realOut, 1);
  setEngineLog(nullptr);

  std::printf("model folder: %s\n", dir.c_str());
  std::printf("outscores: higher engine score, ties broken by phone.all (weighted mean phone-net output)\n");
  std::printf("%-22s %5s %9s %9s %7s %7s %9s %8s %8s %8s %8s %s\n", "group", "utts", ">1word%",
              ">other%", "mprec%", "mrec%", "false/100", "r.total", "r.accur", "r.tie", "phoneAUC",
              "(rated 0/2 phones)");
  for (const std::string& g : order) {
    const GroupFigures& f = figures[g];
    const bool rated = f.score.size() >= 2;
    std::printf("%-22s %5d %9s %9s %7s %7s %9s %8s %8s %8s %8s %zu/%zu\n", g.c_str(), f.utts,
                percent(f.changedWins, f.changedTrials).c_str(),
                percent(f.otherWins, f.otherTrials).c_str(),
                percent(f.mistakesOnChanged, f.mistakesReported).c_str(),
                percent(f.changedFound, f.changedTrials).c_str(),
                f.words ? fixed(100.0 * f.falseMistakes / f.words, true).c_str() : "n/a",
                fixed(pearson(f.score, f.total), rated).c_str(),
                fixed(pearson(f.score, f.accuracy), rated).c_str(),
                fixed(pearson(f.tie, f.total), rated).c_str(),
                fixed(areaUnderCurve(f.phoneWrong, f.phoneRight), !f.phoneWrong.empty() && !f.phoneRight.empty()).c_str(),
                f.phoneWrong.size(), f.phoneRight.size());
  }
  return 0;
}
