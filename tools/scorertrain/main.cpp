// sunfall-scorertrain: trains the scoring engine's scorer models on speech
// aligned by the engine's own aligner with the folder's acoustic models.
//
//   sunfall-scorertrain align MODEL_DIR MANIFEST SCORES_JSONL OUT [SHARE/SHARES]
//     aligns the utterances of MANIFEST (lines: id, WAV path, kind
//     "learner" or "native", text, optionally the speaker; tab-separated),
//     or every SHARES-th from line SHARE, four ways and writes the segments
//     to OUT: against the phones the raters marked (learners) or the
//     dictionary's (native speech), against the same with one
//     learner-typical swap in every other word, as the engine itself aligns
//     the text, and as it aligns the text with one word changed for another
//     word of the manifest. SCORES_JSONL holds the raters' scores ("-" for
//     none).
//   sunfall-scorertrain fit MODEL_DIR [--option=value...] SEGMENTS...
//     fits the per-phone nets and weights, the duration models, the
//     confusion lists, the classifier's classes, the score nets and the word
//     check's limit from the segment files and writes them into MODEL_DIR.
//   sunfall-scorertrain cv, check: see cvCommand and checkCommand.
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "scoring/WordCheck.h"
#include "scoring/WordRule.h"
#include "tools/common/CommandLine.h"
#include "tools/scorertrain/ScorerTraining.h"

namespace fs = std::filesystem;
using namespace scorertrain;

namespace {

// Segment tags: aligned against the marked phones, against a swapped
// phone, or as the engine aligns the text.
constexpr const char* kCanonical = "canon";
constexpr const char* kSwapped = "swap";
constexpr const char* kEngine = "engine";
constexpr const char* kWordSwap = "wswap";
// A native speaker's phone counts as said right.
// Rater phone scores are means of several raters: at or above this the
// phone was said right.
constexpr double kRightPhone = 1.5;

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
                 const std::string& scoresPath, const std::string& outPath, int share, int shares) {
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

  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    auto f = splitByChar(line, '\t');
    if (f.size() >= 4) lines.push_back(std::move(f));
  }
  // The words another word of a text is changed into: every word of the
  // manifest's texts, each once, in a fixed order.
  std::vector<std::string> wordPool;
  {
    std::set<std::string> pool;
    for (const auto& f : lines)
      for (const std::string& w : splitWhitespace(cleanReferenceText(f[3]))) pool.insert(toUpperCopy(w));
    wordPool.assign(pool.begin(), pool.end());
  }
  int done = 0, skipped = 0;
  for (size_t line = 0; line < lines.size(); ++line) {
    if (static_cast<int>(line % static_cast<size_t>(shares)) != share) continue;
    const auto& f = lines[line];
    Utterance u;
    u.id = f[0];
    u.wav = f[1];
    u.kind = f[2];
    u.text = f[3];
    const std::string speaker = f.size() > 4 ? f[4] : u.kind;
    if (!preparePhones(u, scores, dict)) {
      ++skipped;
      continue;
    }
    out << "U\t" << u.id << '\t' << u.kind << '\t' << u.total << '\t' << u.accuracy << '\t'
        << u.text << '\t' << speaker << '\n';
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

    // The text with one word changed for another, aligned as the engine
    // aligns it: what a learner who says the wrong word gives the engine.
    const std::vector<std::string> textWords = splitWhitespace(cleanReferenceText(u.text));
    const WordChange change = changeOneWord(textWords, wordPool, stableHash(u.id + "#word"), dict);
    if (change.at >= 0) {
      std::vector<std::string> changedWords = textWords;
      changedWords[static_cast<size_t>(change.at)] = change.word;
      std::string changed;
      for (const auto& w : changedWords) changed += (changed.empty() ? "" : " ") + w;
      std::vector<std::string> cw;
      std::vector<AlignedWord> ca;
      const std::string crec = ForceAligner(dict, models, run.workFolder()).align(u.wav, changed, cw, &ca);
      // Without a result file the changed text found no alignment at all.
      if (!crec.empty() && std::filesystem::exists(crec)) {
        out << "X\t" << u.id << '\t' << change.at << '\t' << change.word << '\n';
        for (const FAInfo& s : readRecFile(crec, ca)) writeSegment(out, kWordSwap, u.id, s, s.phone, -1);
        std::remove(crec.c_str());
      }
    }
    if (++done % 100 == 0) std::fprintf(stderr, "align: %d utterances\n", done);
  }
  std::fprintf(stderr, "align: %d utterances aligned, %d without pronunciation\n", done, skipped);
  setEngineLog(nullptr);
  return out ? 0 : 1;
}

struct UttInfo {
  std::string kind, text, speaker;
  double total = -1, accuracy = -1;
  std::vector<std::pair<std::string, double>> words;
  std::vector<FAInfo> engine;
  // The text with word `changedAt` changed, as the engine aligned it.
  int changedAt = -1;
  std::vector<FAInfo> changed;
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
      u.speaker = f.size() > 6 ? f[6] : u.kind;
    } else if (f[0] == "X" && f.size() >= 4) {
      utts[f[1]].changedAt = std::atoi(f[2].c_str());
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
      } else if (s.tag == kWordSwap) {
        utts[s.utt].changed.push_back(s.info);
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

// What the fitting may be tuned by (`--name=value` on the command line);
// the defaults are the operating points chosen on folds of speakers.
struct FitOptions {
  double netReject = 0.01;   // share of right phones a phone net may fail
  double wrongBelow = 1.0;   // a rated phone at or below this was said wrong (0-2)
  double ridge = 0.01;       // penalty of the classifier's linear score
  double nativeFive = 0.99;  // share of native speech the top class must hold
  double wordFalse = 0.015;  // words of native speech the word rule flags
  double tenFalse = 0.04;    // learners' words rated 10 the word rule flags
  double plainShare = 0.33;  // of those budgets, the share a plain mistake may take
  double ruleRidge = 1e-3;   // penalty of the word rule's weights
  double cutsForR = 0;       // 1: cuts for the best correlation with the raters
  double netHidden = 8;      // hidden units of a phone net (0: linear)
  double netEpochs = 200;
  double longWord = kWordRulePhoneCounts;  // words of this many phones or more share one line of the word rule
};

// The fitting's settings by their option names ("--ridge=0.5").
std::map<std::string, double*> fitOptionTable(FitOptions& o) {
  return {{"--net-reject", &o.netReject}, {"--wrong-below", &o.wrongBelow}, {"--ridge", &o.ridge},
          {"--native-five", &o.nativeFive}, {"--word-false", &o.wordFalse}, {"--ten-false", &o.tenFalse},
          {"--cuts-for-r", &o.cutsForR},   {"--net-hidden", &o.netHidden},   {"--net-epochs", &o.netEpochs},
          {"--long-word", &o.longWord},   {"--plain-share", &o.plainShare}, {"--rule-ridge", &o.ruleRidge}};
}

struct Corpus {
  std::vector<Segment> segments;
  std::map<std::string, UttInfo> utts;
};

// Which utterances a step may use.
using UttFilter = std::function<bool(const std::string& utt)>;

// The segment's phone said right by a native speaker or as the raters
// judged it.
bool saidRight(const Segment& s) { return s.tag == kCanonical && s.human >= kRightPhone; }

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

// A wrong phone to learn from: the phone it was aligned as, the segment,
// and the phone said there when known ("" otherwise).
struct WrongPhone {
  const FAInfo* info;
  std::string said;
};

// Wrong phones of the used utterances: phones the raters found said wrong
// (with their rated alignment), phones of a learner-typical swap aligned
// in their place, and the phones of a changed word that the word it
// replaced lacks, as the engine aligned them.
std::map<std::string, std::vector<WrongPhone>> wrongPhones(const Corpus& c, const UttFilter& use,
                                                           const FitOptions& o) {
  std::map<std::string, std::vector<WrongPhone>> wrong;
  for (const Segment& s : c.segments) {
    if (!use(s.utt)) continue;
    if (s.tag == kSwapped) wrong[s.info.phone].push_back({&s.info, s.spoken});
    if (s.tag == kCanonical && s.human >= 0 && s.human <= o.wrongBelow) wrong[s.info.phone].push_back({&s.info, ""});
  }
  for (const auto& [id, u] : c.utts) {
    if (!use(id) || u.changedAt < 0) continue;
    std::set<std::string> before;
    for (const FAInfo& s : u.engine)
      if (s.wordIndex == u.changedAt) before.insert(s.phone);
    for (const FAInfo& s : u.changed)
      if (s.wordIndex == u.changedAt && !before.count(s.phone)) wrong[s.phone].push_back({&s, ""});
  }
  return wrong;
}

struct PhoneNetFigures {
  size_t right = 0, wrong = 0;
  double auc = 0.5;
  OperatingPoint op;
};

// Trains one phone's net and moves its output so that it is negative just
// for the share `reject` of the right phones it was trained on.
FannPtr trainPhoneNet(const std::vector<const FAInfo*>& right, const std::vector<const FAInfo*>& wrong,
                      unsigned seed, const FitOptions& o, PhoneNetFigures& figures) {
  std::vector<std::vector<float>> inputs, targets;
  for (const FAInfo* s : right) {
    inputs.push_back(phoneNetInput(*s));
    targets.push_back({1.0f});
  }
  // Wrong phones are rare: repeat them so both sides weigh alike, up to
  // four copies.
  const size_t copies = std::max<size_t>(1, std::min<size_t>(4, right.size() / std::max<size_t>(1, wrong.size())));
  for (size_t c = 0; c < copies; ++c)
    for (const FAInfo* s : wrong) {
      inputs.push_back(phoneNetInput(*s));
      targets.push_back({-1.0f});
    }
  FannPtr net = trainNet(inputs, targets,
                         {static_cast<unsigned>(o.netHidden), static_cast<unsigned>(o.netEpochs), seed});
  if (!net) return net;
  std::vector<double> pos, neg;
  for (const FAInfo* s : right) pos.push_back(runNet(net.get(), phoneNetInput(*s))[0]);
  for (const FAInfo* s : wrong) neg.push_back(runNet(net.get(), phoneNetInput(*s))[0]);
  figures.right = right.size();
  figures.wrong = wrong.size();
  figures.auc = areaUnderCurve(neg, pos);
  figures.op = lowerLimit(pos, neg, o.netReject);
  shiftOutputBias(net.get(), static_cast<float>(-figures.op.limit));
  return net;
}

// The three sign outputs of a score net for a class: the bits of class - 1
// (the engine scores 1 + 4·[o0 ≥ 0] + 2·[o1 ≥ 0] + [o2 ≥ 0]).
std::vector<float> classBits(int cls) {
  const int v = cls - 1;
  return {(v & 4) ? 1.0f : -1.0f, (v & 2) ? 1.0f : -1.0f, (v & 1) ? 1.0f : -1.0f};
}

// The raters' total of an utterance on the 0-10 scale; native speech
// counts as 10. Negative when unknown.
double humanTotal(const UttInfo& u) { return u.kind == "native" ? 10 : u.total; }

__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Raters' word accuracy at or below this: the word was said wrong.
constexpr double kWrongWordAccuracy = 4;

// The word rule, a line for each phone count from 1 to `o.longWord` (the
// longer words share the last), fitted on the engine's alignments: every
// word of native speech and the learners' words rated 10 as said right,
// the learners' words rated 0-4 and the changed word of each changed text
// as said wrong.
std::string fitWordRule(const Corpus& c, const UttFilter& use, const PhoneScorer& nets,
                        const SegDurationScorer& durations, const FitOptions& o) {
  const int longWord = std::max(1, static_cast<int>(o.longWord));
  std::map<int, std::vector<WordSample>> byLength;
  std::vector<std::pair<const UttInfo*, std::vector<WordGoodness>>> right, changed;
  WordFigures alone{};
  double typical = 0;
  for (const auto& [id, u] : c.utts) {
    if (!use(id) || u.engine.empty()) continue;
    right.emplace_back(&u, wordGoodness(u.engine, &nets, &durations));
    for (const WordGoodness& w : right.back().second) {
      const WordFigures f = figuresOf(w);
      for (size_t k = 0; k < kWordFigures; ++k) alone[k] += f[k];
      ++typical;
    }
    if (u.changedAt >= 0 && !u.changed.empty()) changed.emplace_back(&u, wordGoodness(u.changed, &nets, &durations));
  }
  // A word alone in its utterance is weighed beside a typical word.
  for (double& v : alone) v /= std::max(1.0, typical);
  std::map<int, WordRuleLine> blank;
  for (int phones = 1; phones <= kWordRulePhoneCounts; ++phones) blank[phones] = {};
  const WordRule context = *WordRule::parse(WordRule::format(alone, blank));
  for (const auto& [u, words] : right) {
    const auto in = context.inputs(words);
    for (size_t i = 0; i < words.size(); ++i) {
      const WordGoodness& w = words[i];
      const double accuracy =
          w.wordIndex < static_cast<int>(u->words.size()) ? u->words[static_cast<size_t>(w.wordIndex)].second : -1;
      WordKind kind;
      if (u->kind == "native")
        kind = WordKind::NativeRight;
      else if (accuracy >= 10)
        kind = WordKind::TenRight;
      else if (accuracy >= 0 && accuracy <= kWrongWordAccuracy)
        kind = WordKind::LowWrong;
      else
        continue;
      byLength[std::min(w.phones, longWord)].push_back({in[i], kind});
    }
  }
  for (const auto& [u, words] : changed) {
    const auto in = context.inputs(words);
    for (size_t i = 0; i < words.size(); ++i)
      if (words[i].wordIndex == u->changedAt)
        byLength[std::min(words[i].phones, longWord)].push_back({in[i], WordKind::ChangedWrong});
  }

  const WordRuleBudgets budgets{o.wordFalse, o.tenFalse, o.plainShare, o.ruleRidge};
  std::map<int, WordRuleLine> lines;
  for (const auto& [phones, samples] : byLength) {
    const auto line = fitWordRuleLine(samples, budgets);
    std::map<WordKind, std::vector<double>> odds;
    if (line)
      for (const WordSample& s : samples) odds[s.kind].push_back(WordRule::odds(*line, s.input));
    const auto flagged = [&](WordKind k) {
      double n = 0;
      for (double y : odds[k]) n += y > line->doubt;
      return formatted("%.1f %% of %zu", 100 * n / static_cast<double>(std::max<size_t>(1, odds[k].size())),
                       odds[k].size());
    };
    const std::string label = std::to_string(phones) + (phones == longWord ? " or more" : "");
    if (!line) {
      std::fprintf(stderr, "word rule, %s phones: %zu words, too few on a side: no line\n", label.c_str(),
                   samples.size());
      continue;
    }
    lines[phones] = *line;
    std::vector<double> rightOdds = odds[WordKind::NativeRight], wrongOdds = odds[WordKind::ChangedWrong];
    rightOdds.insert(rightOdds.end(), odds[WordKind::TenRight].begin(), odds[WordKind::TenRight].end());
    wrongOdds.insert(wrongOdds.end(), odds[WordKind::LowWrong].begin(), odds[WordKind::LowWrong].end());
    std::fprintf(stderr,
                 "word rule, %s phones: auc %.3f; doubt above %.3f, plain above %.3f; flags native %s, rated 10 "
                 "%s, rated 0-4 %s, changed words %s\n",
                 label.c_str(), areaUnderCurve(rightOdds, wrongOdds), line->doubt, line->plain,
                 flagged(WordKind::NativeRight).c_str(), flagged(WordKind::TenRight).c_str(),
                 flagged(WordKind::LowWrong).c_str(), flagged(WordKind::ChangedWrong).c_str());
  }
  // A count without a line of its own (too few words, or a --long-word
  // below the rule's counts) gets the line of the next shorter words: the
  // one its words were fitted with, or would be judged by.
  for (int phones = 2; phones <= kWordRulePhoneCounts; ++phones)
    if (!lines.count(phones) && lines.count(phones - 1)) lines[phones] = lines[phones - 1];
  return WordRule::format(alone, lines);
}

bool fitModels(const std::string& modelDir, const Corpus& c, const UttFilter& use, const FitOptions& o) {
  const std::string dir = withTrailingSlash(modelDir);
  std::map<std::string, std::vector<const FAInfo*>> right;
  for (const Segment& s : c.segments)
    if (use(s.utt) && saidRight(s)) right[s.info.phone].push_back(&s.info);
  const auto wrong = wrongPhones(c, use, o);

  // Durations: every phone gets a model; phones seen too rarely get the
  // spread of all phones.
  std::vector<double> allFrames;
  for (const auto& [phone, list] : right)
    for (const FAInfo* s : list) allFrames.push_back(s->end - s->start);
  const GaussModel pooled = fitLogDuration(allFrames, 0.2);
  std::string durations, weights, confusions, symbols;
  bool ok = true;
  std::error_code ec;
  fs::remove_all(dir + std::string(kPhoneNetsDir), ec);
  double rejected = 0, caught = 0, rightCount = 0, wrongCount = 0;
  for (int k = 0; k < kPhoneCount; ++k) {
    const std::string phone(kPhones[k]);
    if (phone == kSilencePhone) continue;
    std::vector<double> frames;
    const auto& r = right[phone];
    for (const FAInfo* s : r) frames.push_back(s->end - s->start);
    const GaussModel g = frames.size() >= 10 ? fitLogDuration(frames, 0.2) : GaussModel{pooled.mean, pooled.sd * 1.5};
    durations += phone + formatted(" %.6f;%.6f\n", g.mean, g.sd);

    std::vector<const FAInfo*> w;
    if (const auto it = wrong.find(phone); it != wrong.end())
      for (const WrongPhone& p : it->second) w.push_back(p.info);
    const auto rt = thinned(r, 3000);
    w = thinned(w, 3000);
    if (rt.size() >= 20 && w.size() >= 10) {
      PhoneNetFigures figures;
      FannPtr net = trainPhoneNet(rt, w, static_cast<unsigned>(k + 1), o, figures);
      if (net) {
        ok &= saveNet(net.get(), dir + std::string(kPhoneNetsDir) + phone + ".net");
        const double weight = std::max(0.05, 2 * figures.auc - 1);
        weights += phone + formatted("\t%.4f\n", weight);
        std::fprintf(stderr, "phone %-3s right %5zu wrong %5zu auc %.3f false reject %.3f caught %.3f\n",
                     phone.c_str(), figures.right, figures.wrong, figures.auc, figures.op.falseReject,
                     figures.op.caught);
        rejected += figures.op.falseReject * static_cast<double>(figures.right);
        caught += figures.op.caught * static_cast<double>(figures.wrong);
        rightCount += static_cast<double>(figures.right);
        wrongCount += static_cast<double>(figures.wrong);
      }
    } else {
      std::fprintf(stderr, "phone %-3s right %5zu wrong %5zu: no net\n", phone.c_str(), rt.size(), w.size());
    }

    std::map<std::string, int> counts;
    if (const auto it = wrong.find(phone); it != wrong.end())
      for (const WrongPhone& p : it->second) {
        const std::string q = p.said.empty() ? bestCompetitor(*p.info) : p.said;
        if (!q.empty() && q != phone) ++counts[q];
      }
    const auto list = confusionList(counts, 3, 2);
    if (!list.empty()) {
      confusions += phone;
      for (const auto& q : list) confusions += "\t" + q;
      confusions += "\n";
    }
  }
  std::fprintf(stderr, "phone nets: %.1f %% of right phones fail, %.1f %% of wrong phones caught (training)\n",
               100 * rejected / std::max(1.0, rightCount), 100 * caught / std::max(1.0, wrongCount));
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
  std::vector<std::vector<double>> rows;
  std::vector<double> totals;
  std::vector<bool> native;
  std::vector<std::vector<float>> netIn[kScoreNetCount], netOut[kScoreNetCount];
  for (const auto& [id, u] : c.utts) {
    if (!use(id) || u.engine.empty() || humanTotal(u) < 0) continue;
    const int cls = scoreClassOfTotal(humanTotal(u));
    WordErrorMap errors;
    std::vector<double> a;
    for (ScorerBase* s : scorers)
      for (const ScoreInfo& f : s->score(u.engine, errors, 2)) a.push_back(f.value);
    bool finite = true;
    for (double v : a) finite &= std::isfinite(v);
    if (!finite) continue;
    rows.push_back(a);
    totals.push_back(humanTotal(u));
    native.push_back(u.kind == "native");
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

  // The classifier: a linear score of the features fitted to the raters'
  // totals, cut where the raters' classes part (native speech in the top
  // class), laid out as class models.
  std::string classModel = "# class: mean;sd of the 14 scorer features, fitted on aligned speech\n";
  if (rows.size() >= 20) {
    std::vector<double> learnerTotals;
    std::vector<std::vector<double>> learnerRows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (!native[i]) {
        learnerRows.push_back(rows[i]);
        learnerTotals.push_back(totals[i]);
      }
    const LinearFit first = ridgeFit(learnerRows, learnerTotals, o.ridge);
    size_t carrier = 0;
    for (size_t i = 1; i < first.beta.size(); ++i)
      if (std::fabs(first.beta[i] * first.sd[i]) < std::fabs(first.beta[carrier] * first.sd[carrier])) carrier = i;
    std::vector<bool> useColumn(first.beta.size(), true);
    useColumn[carrier] = false;
    const LinearFit fit = ridgeFit(learnerRows, learnerTotals, o.ridge, useColumn);
    std::vector<double> y, nativeY;
    std::vector<int> classes;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (native[i]) {
        nativeY.push_back(fit.predict(rows[i]));
        continue;
      }
      y.push_back(fit.predict(rows[i]));
      classes.push_back(scoreClassOfTotal(totals[i]));
    }
    std::vector<double> cuts = matchingCuts(y, classes, kLowestClass, kHighestClass - kLowestClass + 1);
    if (o.cutsForR != 0) {
      std::vector<double> learnerTotalsOfY;
      for (size_t i = 0; i < rows.size(); ++i)
        if (!native[i]) learnerTotalsOfY.push_back(totals[i]);
      double lowest = 0;
      for (int cls : classes) lowest += cls == kLowestClass;
      cuts = correlatedCuts(y, learnerTotalsOfY, cuts, lowest / static_cast<double>(std::max<size_t>(1, classes.size())));
    }
    if (!nativeY.empty() && !cuts.empty() && o.nativeFive > 0) {
      std::sort(nativeY.begin(), nativeY.end());
      const double floorOfFive = nativeY[std::min(
          nativeY.size() - 1, static_cast<size_t>((1 - o.nativeFive) * static_cast<double>(nativeY.size())))];
      if (floorOfFive <= cuts.back()) cuts.back() = floorOfFive - 1e-6;
      for (size_t k = cuts.size() - 1; k > 0; --k) cuts[k - 1] = std::min(cuts[k - 1], cuts[k] - 1e-6);
    }
    std::fprintf(stderr, "classifier: linear score r %.3f with the raters' totals; cuts", pearson(y, [&] {
                   std::vector<double> t;
                   for (size_t i = 0; i < rows.size(); ++i)
                     if (!native[i]) t.push_back(totals[i]);
                   return t;
                 }()));
    for (double cut : cuts) std::fprintf(stderr, " %.3f", cut);
    std::fprintf(stderr, "; carrier feature %zu\n", carrier);
    for (const auto& [cls, models] : orderedClassModels(fit, carrier, cuts, kLowestClass))
      classModel += classModelLine(cls, models) + "\n";
  }
  ok &= writeText(dir + std::string(kClassModelPath), classModel);
  fs::remove_all(dir + std::string(kScoreNetsDir), ec);
  for (int n = 0; n < kScoreNetCount; ++n) {
    if (netIn[n].size() < 10) continue;
    FannPtr net = trainNet(netIn[n], netOut[n], {4, 300, static_cast<unsigned>(100 + n)});
    if (net) ok &= saveNet(net.get(), dir + std::string(kScoreNetsDir) + std::to_string(n) + ".net");
  }

  ok &= writeText(dir + std::string(kWordRulePath), fitWordRule(c, use, phoneScorer, durationScorer, o));
  // A word check of an earlier fit would no longer be read beside the rule.
  fs::remove(dir + std::string(kWordCheckPath), ec);
  setEngineLog(nullptr);
  if (!ok) {
    std::fprintf(stderr, "sunfall-scorertrain: cannot write the models in %s\n", dir.c_str());
    return false;
  }
  std::fprintf(stderr, "fit: models written in %s\n", dir.c_str());
  return true;
}

// Figures of a model folder on held-out utterances (see printFigures).
struct Figures {
  int changed = 0, changedFlagged = 0, changedLower = 0, changedTies = 0;
  int nativeChanged = 0, nativeChangedFlagged = 0, nativeChangedLower = 0;
  int nativeUtts = 0, nativeWords = 0, nativeFalse = 0, nativeFive = 0;
  int bucketWords[4] = {0, 0, 0, 0}, bucketFlagged[4] = {0, 0, 0, 0};
  std::vector<double> score, total;
  std::vector<std::vector<double>> features;  // per learner utterance
  int engineClasses[6] = {0, 0, 0, 0, 0, 0}, raterClasses[6] = {0, 0, 0, 0, 0, 0};
  void add(const Figures& f) {
    changed += f.changed;
    changedFlagged += f.changedFlagged;
    changedLower += f.changedLower;
    changedTies += f.changedTies;
    nativeChanged += f.nativeChanged;
    nativeChangedFlagged += f.nativeChangedFlagged;
    nativeChangedLower += f.nativeChangedLower;
    nativeUtts += f.nativeUtts;
    nativeWords += f.nativeWords;
    nativeFalse += f.nativeFalse;
    nativeFive += f.nativeFive;
    for (int i = 0; i < 4; ++i) {
      bucketWords[i] += f.bucketWords[i];
      bucketFlagged[i] += f.bucketFlagged[i];
    }
    score.insert(score.end(), f.score.begin(), f.score.end());
    features.insert(features.end(), f.features.begin(), f.features.end());
    total.insert(total.end(), f.total.begin(), f.total.end());
    for (int i = 0; i < 6; ++i) {
      engineClasses[i] += f.engineClasses[i];
      raterClasses[i] += f.raterClasses[i];
    }
  }
};

// Raters' word accuracy bands: 0-4, 5-7, 8-9, 10.
int accuracyBand(double accuracy) { return accuracy < 5 ? 0 : accuracy < 8 ? 1 : accuracy < 10 ? 2 : 3; }

Figures checkModels(const std::string& modelDir, const Corpus& c, const UttFilter& use) {
  std::ostringstream quiet;
  setEngineLog(&quiet);
  std::fflush(stdout);
  const ScoreEngine engine(modelDir);
  Figures f;
  const auto scored = [&](const std::vector<FAInfo>& segs, std::set<int>* flagged) {
    if (segs.empty()) return -1;
    WordErrorMap errors;
    const ScoreResult r = engine.scoreAlignment(segs, 0, errors, {});
    if (r.status != 0) return -1;
    if (flagged)
      for (const PronunMistake& m : r.mistakes) flagged->insert(m.pos);
    return r.score;
  };
  for (const auto& [id, u] : c.utts) {
    if (!use(id) || u.engine.empty()) continue;
    std::set<int> flagged;
    const int right = scored(u.engine, &flagged);
    const size_t words = splitWhitespace(cleanReferenceText(u.text)).size();
    if (u.kind == "native") {
      ++f.nativeUtts;
      f.nativeWords += static_cast<int>(words);
      f.nativeFalse += static_cast<int>(flagged.size());
      f.nativeFive += right == kHighestClass;
    } else if (u.total >= 0) {
      f.score.push_back(right < 0 ? 0 : right);
      f.total.push_back(u.total);
      WordErrorMap scratch;
      std::vector<double> values;
      for (const ScoreInfo& v : engine.collectScorerFeatures(u.engine, scratch, 0)) values.push_back(v.value);
      f.features.push_back(values);
      ++f.engineClasses[std::clamp(right, 0, 5)];
      ++f.raterClasses[scoreClassOfTotal(u.total)];
      if (u.words.size() == words)
        for (size_t w = 0; w < words; ++w) {
          if (u.words[w].second < 0) continue;
          const int band = accuracyBand(u.words[w].second);
          ++f.bucketWords[band];
          f.bucketFlagged[band] += flagged.count(static_cast<int>(w)) != 0;
        }
    }
    if (u.changedAt >= 0) {
      std::set<int> changedFlags;
      const int changed = scored(u.changed, &changedFlags);
      ++f.changed;
      f.changedFlagged += changedFlags.count(u.changedAt) != 0;
      f.changedLower += changed < right;
      f.changedTies += changed == right;
      if (u.kind == "native") {
        ++f.nativeChanged;
        f.nativeChangedFlagged += changedFlags.count(u.changedAt) != 0;
        f.nativeChangedLower += changed < right;
      }
    }
  }
  setEngineLog(nullptr);
  return f;
}

std::string pct(int num, int den) { return den ? formatted("%.1f", 100.0 * num / den) : std::string("n/a"); }

void printFigures(const char* label, const Figures& f) {
  std::printf("%-8s native changed flagged %5s%% lower %5s%%\n", label,
              pct(f.nativeChangedFlagged, f.nativeChanged).c_str(), pct(f.nativeChangedLower, f.nativeChanged).c_str());
  std::printf("%-8s changed flagged %5s%% lower %5s%% ties %5s%% | native false/100 %5s five %5s%% | "
              "flagged by accuracy 0-4 %5s%% 5-7 %5s%% 8-9 %5s%% 10 %5s%% | r %.3f | engine",
              label, pct(f.changedFlagged, f.changed).c_str(), pct(f.changedLower, f.changed).c_str(),
              pct(f.changedTies, f.changed).c_str(),
              f.nativeWords ? formatted("%.2f", 100.0 * f.nativeFalse / f.nativeWords).c_str() : "n/a",
              pct(f.nativeFive, f.nativeUtts).c_str(), pct(f.bucketFlagged[0], f.bucketWords[0]).c_str(),
              pct(f.bucketFlagged[1], f.bucketWords[1]).c_str(), pct(f.bucketFlagged[2], f.bucketWords[2]).c_str(),
              pct(f.bucketFlagged[3], f.bucketWords[3]).c_str(), pearson(f.score, f.total));
  for (int i = 0; i <= 5; ++i) std::printf(" %d", f.engineClasses[i]);
  std::printf(" raters");
  for (int i = 1; i <= 5; ++i) std::printf(" %d", f.raterClasses[i]);
  std::printf("\n");
  if (!f.features.empty()) {
    std::printf("%-8s r of each feature with the raters' totals:", label);
    for (size_t k = 0; k < f.features[0].size(); ++k) {
      std::vector<double> col;
      for (const auto& row : f.features) col.push_back(k < row.size() ? row[k] : 0);
      std::printf(" %.3f", pearson(col, f.total));
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

bool readCorpus(const std::vector<std::string>& files, Corpus& c) {
  for (const std::string& f : files)
    if (!readSegments(f, c.segments, c.utts)) {
      std::fprintf(stderr, "sunfall-scorertrain: cannot read %s\n", f.c_str());
      return false;
    }
  std::fprintf(stderr, "read: %zu segments, %zu utterances\n", c.segments.size(), c.utts.size());
  return true;
}

// The fold (0 to n-1) an utterance falls in: learners by speaker, as
// `speakerFolds` deals them (speaker, tab, fold from 1) or else the
// speakers in name order dealt round; other speech by its id.
std::function<int(const std::string&)> foldsOf(const Corpus& c, int n,
                                               const std::map<std::string, int>& speakerFolds) {
  auto foldOfSpeaker = std::make_shared<std::map<std::string, int>>();
  std::set<std::string> speakers;
  for (const auto& [id, u] : c.utts)
    if (u.kind == "learner") speakers.insert(u.speaker);
  int i = 0;
  for (const std::string& s : speakers) {
    const auto given = speakerFolds.find(s);
    (*foldOfSpeaker)[s] = given != speakerFolds.end() ? given->second - 1 : i++ % n;
  }
  return [&c, n, foldOfSpeaker](const std::string& utt) {
    const auto u = c.utts.find(utt);
    if (u != c.utts.end() && u->second.kind == "learner") return foldOfSpeaker->at(u->second.speaker);
    return static_cast<int>(stableHash(utt) % static_cast<uint64_t>(n));
  };
}

int usage();

// The settings given among the words of a command line; nothing when a
// value is not a number.
std::optional<FitOptions> fitOptions(const toolargs::CommandLine& line) {
  FitOptions o;
  const auto table = fitOptionTable(o);
  for (const auto& [name, value] : line.options()) {
    const auto number = toolargs::numberWord(value);
    if (!number) return std::nullopt;
    *table.at(name) = *number;
  }
  return o;
}

// fit MODEL_DIR [options] SEGMENTS...
int fitCommand(const toolargs::CommandLine& line) {
  const std::vector<std::string>& w = line.words();
  const std::string& modelDir = w[0];
  const auto o = fitOptions(line);
  if (!o) return usage();
  const std::vector<std::string> files(w.begin() + 1, w.end());
  Corpus c;
  if (!readCorpus(files, c)) return 2;
  return fitModels(modelDir, c, [](const std::string&) { return true; }, *o) ? 0 : 1;
}

// cv MODEL_DIR FOLDS|FOLD_FILE WORK_DIR [options] SEGMENTS...: fits on all folds but
// one into WORK_DIR/foldK (the acoustic models of MODEL_DIR linked in) and
// prints the figures on the one left out, per fold and pooled.
int cvCommand(const toolargs::CommandLine& line) {
  const std::vector<std::string>& w = line.words();
  const std::string &modelDir = w[0], &foldsArg = w[1], &work = w[2];
  const auto o = fitOptions(line);
  if (!o) return usage();
  const std::vector<std::string> files(w.begin() + 3, w.end());
  Corpus c;
  // A number of folds, or a file of speakers and their folds.
  std::map<std::string, int> speakerFolds;
  int folds = 0;
  if (std::ifstream in(foldsArg); !in) {
    const auto n = toolargs::integerWord(foldsArg, 2, INT_MAX);
    if (!n) return usage();
    folds = static_cast<int>(*n);
  } else {
    for (std::string line; std::getline(in, line);) {
      const auto f = splitByChar(line, '\t');
      if (f.size() < 2) continue;
      speakerFolds[f[0]] = std::atoi(f[1].c_str());
      folds = std::max(folds, speakerFolds[f[0]]);
    }
  }
  if (folds < 2 || !readCorpus(files, c)) return 2;
  const auto foldOf = foldsOf(c, folds, speakerFolds);
  Figures pooled;
  for (int k = 0; k < folds; ++k) {
    const std::string dir = withTrailingSlash(work) + "fold" + std::to_string(k) + "/";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The fold's engine refuses a linked model folder, so hmmconf is copied:
    // hard links where the two folders share a file system.
    const std::string conf = dir + std::string(kHmmConfFolder);
    const std::string source = withTrailingSlash(modelDir) + std::string(kHmmConfFolder);
    fs::remove_all(conf, ec);
    fs::copy(source, conf, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    if (ec) {
      fs::remove_all(conf, ec);
      fs::copy(source, conf, fs::copy_options::recursive, ec);
    }
    if (ec) {
      std::fprintf(stderr, "sunfall-scorertrain: cannot copy %s into %s: %s\n", source.c_str(), conf.c_str(),
                   ec.message().c_str());
      return 1;
    }
    if (!fitModels(dir, c, [&](const std::string& u) { return foldOf(u) != k; }, *o)) return 1;
    const Figures f = checkModels(dir, c, [&](const std::string& u) { return foldOf(u) == k; });
    printFigures(("fold" + std::to_string(k)).c_str(), f);
    pooled.add(f);
  }
  printFigures("pooled", pooled);
  return 0;
}

// check MODEL_DIR SEGMENTS...: the figures of a model folder on all the
// utterances of the segment files.
int checkCommand(const std::string& modelDir, const std::vector<std::string>& files) {
  Corpus c;
  if (!readCorpus(files, c)) return 2;
  printFigures("all", checkModels(withTrailingSlash(modelDir), c, [](const std::string&) { return true; }));
  return 0;
}

// words MODEL_DIR SEGMENTS...: every word of the engine's alignments, and
// each changed word, with its figures (one tab-separated line a word; the
// header names the columns) for studying word rules.
int wordsCommand(const std::string& modelDir, const std::vector<std::string>& files) {
  Corpus c;
  if (!readCorpus(files, c)) return 2;
  std::ostringstream quiet;
  setEngineLog(&quiet);
  std::fflush(stdout);
  const std::string dir = withTrailingSlash(modelDir);
  const ScoreEngine engine(dir);
  PhoneScorer nets;
  SegDurationScorer durations;
  for (ScorerBase* s : std::initializer_list<ScorerBase*>{&nets, &durations}) {
    s->setModelFolder(dir);
    s->load();
  }
  std::printf("utt\tkind\tspeaker\tset\tindex\tword\tlabel\tphones\tframes\tgoodness\toutscored\tnet\trank\tgap"
              "\tduration\tgapall\tflag\n");
  const auto print = [&](const std::string& id, const UttInfo& u, const char* set, const std::vector<FAInfo>& segs,
                         int only) {
    WordErrorMap errors;
    const ScoreResult r = engine.scoreAlignment(segs, 0, errors, {});
    std::map<int, int> flags;
    for (const PronunMistake& m : r.mistakes) flags[m.pos] = m.type;
    for (const WordGoodness& w : wordGoodness(segs, &nets, &durations)) {
      if (only >= 0 && w.wordIndex != only) continue;
      double label = u.kind == "native" ? 10 : -1;
      if (only >= 0)
        label = -2;
      else if (u.kind != "native" && w.wordIndex < static_cast<int>(u.words.size()))
        label = u.words[static_cast<size_t>(w.wordIndex)].second;
      const auto flag = flags.find(w.wordIndex);
      std::printf("%s\t%s\t%s\t%s\t%d\t%s\t%g\t%d\t%g\t%.5f\t%.4f\t%.5f\t%.5f\t%.5f\t%.5f\t%.5f\t%d\n", id.c_str(),
                  u.kind.c_str(), u.speaker.c_str(), set, w.wordIndex, w.word.c_str(), label, w.phones, w.frames,
                  w.goodness, w.outscored, w.netOutput, w.rank, w.gap, w.duration, w.gapAll,
                  flag == flags.end() ? 0 : flag->second);
    }
  };
  for (const auto& [id, u] : c.utts) {
    if (!u.engine.empty()) print(id, u, kEngine, u.engine, -1);
    if (u.changedAt >= 0 && !u.changed.empty()) print(id, u, kWordSwap, u.changed, u.changedAt);
  }
  setEngineLog(nullptr);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: sunfall-scorertrain align MODEL_DIR MANIFEST SCORES_JSONL|- OUT [SHARE/SHARES]\n"
               "       sunfall-scorertrain fit MODEL_DIR [--option=value...] SEGMENTS...\n"
               "       sunfall-scorertrain cv MODEL_DIR FOLDS|FOLD_FILE WORK_DIR [--option=value...] SEGMENTS...\n"
               "       sunfall-scorertrain check MODEL_DIR SEGMENTS...\n"
               "       sunfall-scorertrain words MODEL_DIR SEGMENTS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  std::vector<toolargs::OptionSpec> options;
  if (cmd == "fit" || cmd == "cv") {
    FitOptions unused;
    for (const auto& [name, value] : fitOptionTable(unused)) options.push_back({name, true});
  }
  toolargs::LineError error;
  const auto line = toolargs::CommandLine::parse(argc, argv, 2, options, &error);
  if (!line) {
    if (error.kind == toolargs::LineError::Kind::UnknownOption || error.kind == toolargs::LineError::Kind::Repeated) {
      std::fprintf(stderr, "sunfall-scorertrain: %s\n", error.text().c_str());
      return 2;
    }
    return usage();
  }
  const std::vector<std::string>& w = line->words();
  if (cmd == "align" && (w.size() == 4 || w.size() == 5)) {
    // SHARE/SHARES: this process aligns every SHARES-th line from line SHARE.
    int share = 0, shares = 1;
    if (w.size() == 5 && (std::sscanf(w[4].c_str(), "%d/%d", &share, &shares) != 2 || shares < 1 || share < 0 ||
                          share >= shares))
      return usage();
    return alignCommand(w[0], w[1], w[2], w[3], share, shares);
  }
  if (cmd == "fit" && w.size() >= 2) return fitCommand(*line);
  if (cmd == "cv" && w.size() >= 4) return cvCommand(*line);
  if (cmd == "words" && w.size() >= 2) return wordsCommand(w[0], std::vector<std::string>(w.begin() + 1, w.end()));
  if (cmd == "check" && w.size() >= 2) return checkCommand(w[0], std::vector<std::string>(w.begin() + 1, w.end()));
  return usage();
}
