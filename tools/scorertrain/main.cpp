// sunfall-scorertrain: trains the scoring engine's scorer models on speech
// aligned by the engine's own aligner with the folder's acoustic models.
//
//   sunfall-scorertrain align MODEL_DIR MANIFEST SCORES_JSONL OUT
//     aligns every utterance of MANIFEST (lines: id, WAV path, kind
//     "learner" or "native", text; tab-separated) three ways and writes the
//     segments to OUT: against the phones the raters marked (learners) or
//     the dictionary's (native speech), against the same with one
//     learner-typical swap in every other word, and as the engine itself
//     aligns the text. SCORES_JSONL holds the raters' scores ("-" for none).
//   sunfall-scorertrain fit MODEL_DIR SEGMENTS...
//     fits the per-phone nets and weights, the duration models, the
//     confusion lists, the classifier's classes and the score nets from the
//     segment files and writes them into MODEL_DIR.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scoring/EngineLog.h"
#include "scoring/ForceAligner.h"
#include "scoring/PhoneScorer.h"
#include "scoring/PhoneticSymbols.h"
#include "scoring/PronunciationAligner.h"
#include "scoring/RankScorer.h"
#include "scoring/ScoreEngine.h"
#include "scoring/ScoreConsts.h"
#include "scoring/ScoringRun.h"
#include "scoring/SegDurationScorer.h"
#include "scoring/TextMatcher.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitCalls.h"
#include "scoring/ToolkitUtils.h"
#include "tools/scorertrain/ScorerTraining.h"

namespace fs = std::filesystem;
using namespace scorertrain;

namespace {

// Segment tags: aligned against the marked phones, against a swapped
// phone, or as the engine aligns the text.
constexpr const char* kCanonical = "canon";
constexpr const char* kSwapped = "swap";
constexpr const char* kEngine = "engine";
// A native speaker's phone counts as said right.
// Rater phone scores are means of several raters: at or above this the
// phone was said right, at or below kWrongPhone it was said wrong.
constexpr double kRightPhone = 1.5;
constexpr double kWrongPhone = 0.5;

struct Segment {
  std::string tag, utt, spoken;
  double human = -1;
  FAInfo info;
};

void writeSegment(std::ostream& out, const std::string& tag, const std::string& utt,
                  const FAInfo& s, const std::string& spoken, double human) {
  out << "S\t" << tag << '\t' << utt << '\t' << s.wordIndex << '\t' << s.word << '\t' << s.phone
      << '\t' << spoken << '\t' << human << '\t' << s.start << '\t' << s.end << '\t' << s.score
      << '\t' << s.maxScore << '\t' << s.rank;
  for (float v : s.phoneScores) out << '\t' << v;
  out << '\n';
}

int alignCommand(const std::string& modelDir, const std::string& manifest,
                 const std::string& scoresPath, const std::string& outPath) {
  std::map<std::string, nlohmann::json> scores;
  if (!readScores(scoresPath, scores)) {
    std::fprintf(stderr, "sunfall-scorertrain: cannot read %s\n", scoresPath.c_str());
    return 1;
  }
  std::ifstream in(manifest);
  std::ofstream out(outPath);
  if (!in || !out) {
    std::fprintf(stderr, "sunfall-scorertrain: cannot read %s or write %s\n", manifest.c_str(),
                 outPath.c_str());
    return 1;
  }
  std::ostringstream quiet;
  setEngineLog(&quiet);
  const std::string dir = withTrailingSlash(modelDir);
  const ToolkitModelSet models(dir);
  const ToolkitUtils dict(dir);
  const ScoringRun run = ScoringRun::inModelFolder(dir);
  std::map<std::string, std::vector<std::string>> swapsOf;
  for (const auto& [spoken, label] : learnerSwaps()) swapsOf[spoken].push_back(label);

  std::string line;
  int done = 0, skipped = 0;
  while (std::getline(in, line)) {
    const auto f = splitByChar(line, '\t');
    if (f.size() < 4) continue;
    Utterance u;
    u.id = f[0];
    u.wav = f[1];
    u.kind = f[2];
    u.text = f[3];
    if (!preparePhones(u, scores, dict)) {
      ++skipped;
      continue;
    }
    out << "U\t" << u.id << '\t' << u.kind << '\t' << u.total << '\t' << u.accuracy << '\t'
        << u.text << '\n';
    for (size_t w = 0; w < u.wordAccuracy.size(); ++w)
      out << "W\t" << u.id << '\t' << w << '\t' << u.words[w].word << '\t' << u.wordAccuracy[w] << '\n';

    // Against the marked phones: segment k is the k-th phone.
    const std::vector<FAInfo> canon = alignPronunciations(models, run.workFolder(), u.wav, u.words);
    std::vector<double> flatRated;
    for (const auto& r : u.rated) flatRated.insert(flatRated.end(), r.begin(), r.end());
    if (canon.size() == flatRated.size())
      for (size_t k = 0; k < canon.size(); ++k)
        writeSegment(out, kCanonical, u.id, canon[k], canon[k].phone, flatRated[k]);

    // One swap in every other word, on a phone said right.
    std::vector<WordPhones> swapped = u.words;
    std::set<std::pair<int, size_t>> swappedAt;
    std::map<std::pair<int, size_t>, std::string> spokenAt;
    for (size_t w = 0; w < swapped.size(); ++w) {
      const uint64_t h = stableHash(u.id + "#" + std::to_string(w));
      if (h % 2) continue;
      std::vector<size_t> candidates;
      for (size_t p = 0; p < swapped[w].phones.size(); ++p)
        if (swapsOf.count(swapped[w].phones[p]) && u.rated[w][p] >= kRightPhone) candidates.push_back(p);
      if (candidates.empty()) continue;
      const size_t p = candidates[(h / 2) % candidates.size()];
      const auto& options = swapsOf[swapped[w].phones[p]];
      spokenAt[{static_cast<int>(w), p}] = swapped[w].phones[p];
      swapped[w].phones[p] = options[(h / 7) % options.size()];
      swappedAt.insert({static_cast<int>(w), p});
    }
    if (!swappedAt.empty()) {
      const std::vector<FAInfo> segs = alignPronunciations(models, run.workFolder(), u.wav, swapped);
      std::map<int, size_t> position;
      for (const FAInfo& s : segs) {
        const size_t p = position[s.wordIndex]++;
        const auto at = spokenAt.find({s.wordIndex, p});
        if (at != spokenAt.end()) writeSegment(out, kSwapped, u.id, s, at->second, 0);
      }
    }

    // As the engine aligns the text.
    std::vector<std::string> words;
    std::vector<AlignedWord> aligned;
    const std::string rec = ForceAligner(dict, models, run.workFolder()).align(u.wav, u.text, words, &aligned);
    if (!rec.empty()) {
      for (const FAInfo& s : readRecFile(rec, aligned)) writeSegment(out, kEngine, u.id, s, s.phone, -1);
      std::remove(rec.c_str());
    }
    if (++done % 100 == 0) std::fprintf(stderr, "align: %d utterances\n", done);
  }
  std::fprintf(stderr, "align: %d utterances aligned, %d without pronunciation\n", done, skipped);
  setEngineLog(nullptr);
  return out ? 0 : 1;
}

struct UttInfo {
  std::string kind, text;
  double total = -1, accuracy = -1;
  std::vector<std::pair<std::string, double>> words;
  std::vector<FAInfo> engine;
};

bool readSegments(const std::string& path, std::vector<Segment>& segments,
                  std::map<std::string, UttInfo>& utts) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = splitByChar(line, '\t');
    if (f.empty()) continue;
    if (f[0] == "U" && f.size() >= 5) {
      UttInfo& u = utts[f[1]];
      u.kind = f[2];
      u.total = std::atof(f[3].c_str());
      u.accuracy = std::atof(f[4].c_str());
      u.text = f.size() > 5 ? f[5] : "";
    } else if (f[0] == "W" && f.size() >= 5) {
      utts[f[1]].words.push_back({f[3], std::atof(f[4].c_str())});
    } else if (f[0] == "S" && f.size() >= 13 + kPhoneCount) {
      Segment s;
      s.tag = f[1];
      s.utt = f[2];
      s.info.wordIndex = std::atoi(f[3].c_str());
      s.info.word = f[4];
      s.info.phone = f[5];
      s.spoken = f[6];
      s.human = std::atof(f[7].c_str());
      s.info.start = std::atof(f[8].c_str());
      s.info.end = std::atof(f[9].c_str());
      s.info.score = std::atof(f[10].c_str());
      s.info.maxScore = std::atof(f[11].c_str());
      s.info.rank = std::atoi(f[12].c_str());
      for (int k = 0; k < kPhoneCount; ++k) s.info.phoneScores[k] = std::strtof(f[13 + k].c_str(), nullptr);
      if (s.tag == kEngine) {
        utts[s.utt].engine.push_back(s.info);
      } else {
        segments.push_back(std::move(s));
      }
    }
  }
  return true;
}

bool writeText(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

// The segment's phone said right by a native speaker or as the raters
// judged it.
bool saidRight(const Segment& s) { return s.tag == kCanonical && s.human >= kRightPhone; }
bool saidWrong(const Segment& s) {
  return s.tag == kSwapped || (s.tag == kCanonical && s.human >= 0 && s.human <= kWrongPhone);
}

// Every n-th row so at most `cap` remain, in their order.
template <typename T>
std::vector<T> thinned(const std::vector<T>& rows, size_t cap) {
  if (rows.size() <= cap) return rows;
  std::vector<T> out;
  const double step = static_cast<double>(rows.size()) / static_cast<double>(cap);
  for (size_t i = 0; i < cap; ++i) out.push_back(rows[static_cast<size_t>(static_cast<double>(i) * step)]);
  return out;
}

// The phone's best-scoring competitor of its own class.
std::string bestCompetitor(const FAInfo& s) {
  const ScoreConsts& consts = ScoreConsts::getInstance();
  const bool vowel = consts.isVowel(s.phone);
  int best = -1;
  for (int k = 0; k < kPhoneCount; ++k) {
    const std::string q(kPhones[k]);
    if (q == s.phone || q == kSilencePhone || consts.isVowel(q) != vowel) continue;
    if (best < 0 || s.phoneScores[k] > s.phoneScores[best]) best = k;
  }
  return best < 0 ? std::string() : std::string(kPhones[best]);
}

struct PhoneNetFigures {
  size_t right = 0, wrong = 0;
  double auc = 0.5;
};

// Trains one phone's net; its output threshold is moved so that the
// larger of right-phone pass rate and wrong-phone catch rate wins with at
// least 95 % of right phones passing (a false mistake costs a learner
// more than a missed one).
FannPtr trainPhoneNet(const std::vector<const Segment*>& right, const std::vector<const Segment*>& wrong,
                      unsigned seed, PhoneNetFigures& figures) {
  std::vector<std::vector<float>> inputs, targets;
  for (const Segment* s : right) {
    inputs.push_back(phoneNetInput(s->info));
    targets.push_back({1.0f});
  }
  // Wrong phones are rare: repeat them so both sides weigh alike, up to
  // four copies.
  const size_t copies = std::max<size_t>(1, std::min<size_t>(4, right.size() / std::max<size_t>(1, wrong.size())));
  for (size_t c = 0; c < copies; ++c)
    for (const Segment* s : wrong) {
      inputs.push_back(phoneNetInput(s->info));
      targets.push_back({-1.0f});
    }
  FannPtr net = trainNet(inputs, targets, {8, 200, seed});
  if (!net) return net;
  std::vector<double> pos, neg;
  for (const Segment* s : right) pos.push_back(runNet(net.get(), phoneNetInput(s->info))[0]);
  for (const Segment* s : wrong) neg.push_back(runNet(net.get(), phoneNetInput(s->info))[0]);
  figures = {right.size(), wrong.size(), areaUnderCurve(neg, pos)};
  std::vector<double> sortedPos = pos;
  std::sort(sortedPos.begin(), sortedPos.end());
  const double maxThreshold = sortedPos[sortedPos.size() / 20];
  double bestT = std::min(0.0, maxThreshold), bestJ = -2;
  for (double t : sortedPos) {
    if (t > maxThreshold) break;
    double passed = 0, caught = 0;
    for (double v : pos) passed += v >= t;
    for (double v : neg) caught += v < t;
    const double j = passed / static_cast<double>(pos.size()) + caught / static_cast<double>(neg.size());
    if (j > bestJ) {
      bestJ = j;
      bestT = t;
    }
  }
  shiftOutputBias(net.get(), static_cast<float>(-bestT));
  return net;
}

// The three sign outputs of a score net for a class: the bits of class - 1
// (the engine scores 1 + 4·[o0 ≥ 0] + 2·[o1 ≥ 0] + [o2 ≥ 0]).
std::vector<float> classBits(int cls) {
  const int v = cls - 1;
  return {(v & 4) ? 1.0f : -1.0f, (v & 2) ? 1.0f : -1.0f, (v & 1) ? 1.0f : -1.0f};
}

int fitCommand(const std::string& modelDir, const std::vector<std::string>& segmentFiles) {
  const std::string dir = withTrailingSlash(modelDir);
  std::vector<Segment> segments;
  std::map<std::string, UttInfo> utts;
  for (const std::string& f : segmentFiles)
    if (!readSegments(f, segments, utts)) {
      std::fprintf(stderr, "sunfall-scorertrain: cannot read %s\n", f.c_str());
      return 1;
    }
  std::fprintf(stderr, "fit: %zu segments, %zu utterances\n", segments.size(), utts.size());

  std::map<std::string, std::vector<const Segment*>> right, wrong;
  for (const Segment& s : segments) {
    if (saidRight(s)) right[s.info.phone].push_back(&s);
    if (saidWrong(s)) wrong[s.info.phone].push_back(&s);
  }

  // Durations: every phone gets a model; phones seen too rarely get the
  // spread of all phones.
  std::vector<double> allFrames;
  for (const auto& [phone, list] : right)
    for (const Segment* s : list) allFrames.push_back(s->info.end - s->info.start);
  const GaussModel pooled = fitLogDuration(allFrames, 0.2);
  std::string durations, weights, confusions, symbols;
  bool ok = true;
  std::error_code ec;
  fs::remove_all(dir + std::string(kPhoneNetsDir), ec);
  for (int k = 0; k < kPhoneCount; ++k) {
    const std::string phone(kPhones[k]);
    if (phone == kSilencePhone) continue;
    std::vector<double> frames;
    for (const Segment* s : right[phone]) frames.push_back(s->info.end - s->info.start);
    GaussModel g = frames.size() >= 10 ? fitLogDuration(frames, 0.2) : GaussModel{pooled.mean, pooled.sd * 1.5};
    char line[96];
    std::snprintf(line, sizeof line, "%s %.6f;%.6f\n", phone.c_str(), g.mean, g.sd);
    durations += line;

    const auto r = thinned(right[phone], 3000);
    const auto w = thinned(wrong[phone], 3000);
    if (r.size() >= 20 && w.size() >= 10) {
      PhoneNetFigures figures;
      FannPtr net = trainPhoneNet(r, w, static_cast<unsigned>(k + 1), figures);
      if (net) {
        ok &= saveNet(net.get(), dir + std::string(kPhoneNetsDir) + phone + ".net");
        const double weight = std::max(0.05, 2 * figures.auc - 1);
        std::snprintf(line, sizeof line, "%s\t%.4f\n", phone.c_str(), weight);
        weights += line;
        std::fprintf(stderr, "phone %-3s right %5zu wrong %5zu auc %.3f\n", phone.c_str(),
                     figures.right, figures.wrong, figures.auc);
      }
    } else {
      std::fprintf(stderr, "phone %-3s right %5zu wrong %5zu: no net\n", phone.c_str(), r.size(), w.size());
    }

    std::map<std::string, int> counts;
    for (const Segment* s : wrong[phone]) {
      const std::string c = s->tag == kSwapped ? s->spoken : bestCompetitor(s->info);
      if (!c.empty() && c != phone) ++counts[c];
    }
    const auto list = confusionList(counts, 3, 2);
    if (!list.empty()) {
      confusions += phone;
      for (const auto& q : list) confusions += "\t" + q;
      confusions += "\n";
    }
  }
  for (const auto& [phone, symbol] : kPhoneSymbols)
    symbols += std::string(phone) + "\t" + std::string(symbol) + "\n";
  ok &= writeText(dir + std::string(kDurationPath), durations);
  ok &= writeText(dir + std::string(kPhoneWeightsPath), weights);
  ok &= writeText(dir + std::string(kConfusionPath), confusions);
  ok &= writeText(dir + std::string(kPhoneticMapPath), symbols);

  // Utterance features through the engine's scorers, loaded from the files
  // just written, on the engine's own alignments.
  std::ostringstream quiet;
  setEngineLog(&quiet);
  PhoneScorer phoneScorer;
  RankScorer rankScorer;
  SegDurationScorer durationScorer;
  std::vector<ScorerBase*> scorers = {&phoneScorer, &rankScorer, &durationScorer};
  for (ScorerBase* s : scorers) {
    s->setModelFolder(dir);
    s->load();
  }
  const ToolkitUtils dict(dir);
  TextMatcher matcher;
  matcher.setDictionary([&dict]() -> const ToolkitUtils& { return dict; });
  matcher.init();
  std::map<int, std::vector<std::vector<double>>> byClass;
  std::vector<std::vector<float>> netIn[kScoreNetCount], netOut[kScoreNetCount];
  for (const auto& [id, u] : utts) {
    if (u.engine.empty()) continue;
    const int cls = u.kind == "native" ? kHighestClass : scoreClassOfTotal(u.total);
    if (u.kind != "native" && u.total < 0) continue;
    WordErrorMap errors;
    std::vector<double> a;
    for (ScorerBase* s : scorers)
      for (const ScoreInfo& f : s->score(u.engine, errors, 2)) a.push_back(f.value);
    bool finite = true;
    for (double v : a) finite &= std::isfinite(v);
    if (!finite) continue;
    byClass[cls].push_back(a);
    // What a transcript of the answer would hold: the words the raters
    // found said well enough.
    std::string heard;
    for (const auto& [word, accuracy] : u.words)
      if (accuracy < 0 || accuracy >= 5) heard += (heard.empty() ? "" : " ") + word;
    WordErrorMap textErrors;
    std::vector<double> b;
    for (const ScoreInfo& f : matcher.score(textErrors, u.text, heard.empty() ? "uh" : heard))
      b.push_back(f.value);
    std::vector<float> fa(a.begin(), a.end());
    std::vector<float> fb(b.begin(), b.end());
    auto add = [&](int net, std::vector<float> input) {
      netIn[net].push_back(std::move(input));
      netOut[net].push_back(classBits(cls));
    };
    add(0, fa);
    if (b.size() >= 2) {
      std::vector<float> two(fb.begin(), fb.begin() + 2);
      std::vector<float> in1 = fa;
      in1.insert(in1.end(), two.begin(), two.end());
      add(1, in1);
      add(3, two);
    }
    if (b.size() == 4) {
      std::vector<float> in2 = fa;
      in2.insert(in2.end(), fb.begin(), fb.end());
      add(2, in2);
      add(4, fb);
    }
  }
  setEngineLog(nullptr);
  std::string classModel = "# class: mean;sd of the 14 scorer features, fitted on aligned speech\n";
  for (const auto& [cls, rows] : byClass) {
    std::fprintf(stderr, "class %d: %zu utterances\n", cls, rows.size());
    // A class seen a handful of times has no spread to speak of.
    if (rows.size() < 10) continue;
    classModel += classModelLine(cls, fitColumns(rows, 0.01)) + "\n";
  }
  ok &= writeText(dir + std::string(kClassModelPath), classModel);
  fs::remove_all(dir + std::string(kScoreNetsDir), ec);
  for (int n = 0; n < kScoreNetCount; ++n) {
    if (netIn[n].size() < 10) continue;
    FannPtr net = trainNet(netIn[n], netOut[n], {4, 300, static_cast<unsigned>(100 + n)});
    if (net) ok &= saveNet(net.get(), dir + std::string(kScoreNetsDir) + std::to_string(n) + ".net");
  }
  if (!ok) {
    std::fprintf(stderr, "sunfall-scorertrain: cannot write the models in %s\n", dir.c_str());
    return 1;
  }
  std::fprintf(stderr, "fit: models written in %s\n", dir.c_str());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: sunfall-scorertrain align MODEL_DIR MANIFEST SCORES_JSONL|- OUT\n"
               "       sunfall-scorertrain fit MODEL_DIR SEGMENTS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "align" && argc == 6) return alignCommand(argv[2], argv[3], argv[4], argv[5]);
  if (cmd == "fit" && argc >= 4) return fitCommand(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  return usage();
}
