// sunfall-evaluate: measures a model folder by what a user of sunfall-score
// sees (the score and the mistake list of its result JSON), on speech that
// no model was trained or tuned on.
//
//   sunfall-evaluate score MODEL_DIR LIST SCORES_JSONL|- OUT [SHARD SHARDS]
//     scores the lines of LIST (tab-separated: group, utterance id, WAV
//     path, kind "native" or "learner", reference text; every SHARDS-th line
//     from line SHARD) through the command's own call (read-aloud, no
//     extra text) and writes one JSON record a line to OUT: the results of
//     the right text, of the text with one word swapped for an unlike word
//     and for a word one phone away, and of another sentence of the same
//     group; for learner speech rated in SCORES_JSONL also the raters'
//     sentence total and word accuracies.
//   sunfall-evaluate report [--per-file] RECORDS...
//     prints the figures of every group, pooled over the files; with
//     --per-file also each file's own (a cross-validation fold's) and the
//     mean and spread of the files' figures.
//   sunfall-evaluate sample EVERY RECORDS
//     prints every EVERY-th scoring of the records (WAV path, text, result
//     JSON; tab-separated), to score again with the command itself.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scoring/EngineLog.h"
#include "scoring/ScoreEngine.h"
#include "scoring/ScoringRun.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"
#include "tools/common/CommandLine.h"
#include "tools/evaluate/Evaluation.h"
#include "tools/scorertrain/ScorerTraining.h"

namespace fs = std::filesystem;
using namespace evaluate;

namespace {

// One line of LIST, its fields in column order. The id ties it to the raters' scores and seeds the
// choice of swapped words.
struct Item {
  std::string group, id, wav, kind, text;
};

// Returns 2, so callers can pass it on as the exit code; failures while working give 1.
int usage() {
  std::fprintf(stderr,
               "usage: sunfall-evaluate score MODEL_DIR LIST SCORES_JSONL|- OUT [SHARD SHARDS]\n"
               "       sunfall-evaluate report [--per-file] RECORDS...\n"
               "       sunfall-evaluate sample EVERY RECORDS\n");
  return 2;
}

// Puts single spaces between words, so a swapped text carries none of the characters between the
// word spans of the original.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The words of a text as the engine numbers them in its mistake list.
std::vector<std::string> referenceWords(const std::string& text) {
  // The slices keep the spelling and case of the text, so comparisons have to fold case
  // themselves.
  std::vector<std::string> words;
  for (const TextSpan& s : ScoreEngine::referenceWordSpans(text)) words.push_back(text.substr(s.start, s.length));
  return words;
}

// Reads and checks its inputs before it loads the engine, then scores its share of the list with
// standard output turned away and writes one record per utterance. Standard output and the engine
// log are put back before the final return.
int scoreCommand(const std::string& modelDir, const std::string& listPath, const std::string& scoresPath,
                 const std::string& outPath, size_t shard, size_t shards) {
  std::map<std::string, nlohmann::json> scores;
  size_t skipped = 0;
  if (!scorertrain::readScores(scoresPath, scores, &skipped)) {
    std::fprintf(stderr, "sunfall-evaluate: cannot read %s\n", scoresPath.c_str());
    return 1;
  }
  // Every share reads the file: the first says what it left out.
  if (skipped > 0 && shard == 0)
    std::fprintf(stderr, "sunfall-evaluate: %zu line%s of %s skipped: not a JSON object with a text \"id\"\n", skipped,
                 skipped == 1 ? "" : "s", scoresPath.c_str());
  std::vector<Item> items;
  {
    std::ifstream in(listPath);
    if (!in) {
      std::fprintf(stderr, "sunfall-evaluate: cannot read %s\n", listPath.c_str());
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      const auto f = splitByChar(line, '\t');
      // Lines with fewer than five fields are dropped and further fields ignored. Shares are
      // counted over the items kept here, not over the lines of the file.
      if (f.size() >= 5) items.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
  }
  // The raters' sentence total of a recording, -1 where they rated none.
  const auto raterTotal = [&](const std::string& id) {
    const auto rated = scores.find(id);
    return rated == scores.end() ? -1.0
                                 : scorertrain::ratedScore(scorertrain::ratedField(rated->second, "sentence"), "total");
  };
  // Learners scored against raters' scores that rate none of them would
  // give figures without the rated tables, as if none had been asked for.
  if (scoresPath != "-") {
    // Counts over the whole list, not just this share, so all shares of a run come to the same
    // verdict even if one holds no rated learner.
    size_t learners = 0;
    bool rated = false;
    for (const Item& it : items)
      if (it.kind == "learner") {
        ++learners;
        rated = rated || raterTotal(it.id) >= 0;
      }
    if (learners > 0 && !rated) {
      std::fprintf(stderr,
                   "sunfall-evaluate: %s holds no rated record of the %zu learner recording%s of %s (a JSON object a "
                   "line, its \"id\" the utterance's, its \"sentence\" with the raters' \"total\")\n",
                   scoresPath.c_str(), learners, learners == 1 ? "" : "s", listPath.c_str());
      return 1;
    }
  }
  // Opened only after the checks above, because opening truncates the file: a run refused for its
  // inputs leaves earlier records in place.
  std::ofstream out(outPath);
  if (!out) {
    std::fprintf(stderr, "sunfall-evaluate: cannot write %s\n", outPath.c_str());
    return 1;
  }
  // Another sentence of the same group: the next one in the list.
  std::map<std::string, std::vector<size_t>> ofGroup;
  // Built from the full list, so the other sentence chosen for an utterance does not depend on how
  // the work is split.
  for (size_t i = 0; i < items.size(); ++i) ofGroup[items[i].group].push_back(i);

  // A working folder of its own, as the command keeps one per run.
  const auto work = PrivateFolder::make(fs::temp_directory_path().string(), "sunfall-evaluate-");
  if (!work) {
    std::fprintf(stderr, "sunfall-evaluate: cannot make a working folder\n");
    return 1;
  }
  // The engine and the toolkit talk on standard output, as in the command.
  std::ostringstream quiet;
  // The log keeps a pointer to this local stream, so it has to be reset before the function
  // returns.
  setEngineLog(&quiet);
  // Text still buffered would otherwise be flushed after the switch and end up in /dev/null.
  std::fflush(stdout);
  // Keeps a second descriptor for the real standard output, from which it is restored after the
  // loop.
  const int realOut = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, 1);
  const ScoreEngine engine(modelDir);
  const Swaps swaps(Swaps::readDictionary(ToolkitUtils::dictionaryPath(modelDir)));

  size_t done = 0;
  // Takes every shards-th item from its own start: share 1 of 3 scores items 1, 4, 7 and so on, so
  // the shares do not overlap and together cover the list.
  for (size_t i = shard; i < items.size(); i += shards) {
    const Item& it = items[i];
    std::vector<ScoredText> results;
    auto run = [&](ScoredText s) {
      // Each text gets a run object of its own inside the shared working folder.
      ScoringRun scoring(work->path());
      s.json = engine.getFeedback(scoring, it.wav, s.text, 0, 0, "");
      // Empties the collected log after each text, so it does not grow over a long list.
      quiet.str("");
      results.push_back(std::move(s));
    };
    // The position -1 marks a text without a swapped word, and recordJson then writes no position,
    // word or phone count for it.
    run({"right", it.text, "", -1, ""});
    const std::vector<std::string> words = referenceWords(it.text);
    // A text without words has nothing to swap, and the modulo below would divide by zero.
    if (!words.empty()) {
      // The hash depends on the id alone, so an utterance gets the same swaps in whichever share
      // it is scored.
      const uint64_t h = scorertrain::stableHash(it.id);
      // With h = 40 and six words, position 40 % 6 = 4 is swapped. Swaps::unlike divides the same
      // hash by 13 before its own modulo, so word and position are not picked by the same
      // remainder.
      const size_t at = h % words.size();
      if (auto w = swaps.unlike(words[at], h)) {
        std::vector<std::string> changed = words;
        changed[at] = *w;
        run({"unlike", joined(changed), "", static_cast<int>(at), *w, swaps.phoneCount(*w)});
      }
      // The first word from a hashed position on that has a near word.
      const uint64_t g = scorertrain::stableHash(it.id + "#near");
      // Tries each position at most once, wrapping at the end: five words and g = 13 give the
      // order 3, 4, 0, 1, 2. If no word has a near word, the record simply has no such result.
      for (size_t k = 0; k < words.size(); ++k) {
        const size_t p = (g + k) % words.size();
        if (auto w = swaps.near(words[p], g / 7)) {
          std::vector<std::string> changed = words;
          changed[p] = *w;
          run({"near", joined(changed), "", static_cast<int>(p), *w, swaps.phoneCount(*w)});
          break;
        }
      }
    }
    const auto& group = ofGroup[it.group];
    // Finds the item's place within its group; i is in that list, since the list was built from
    // the same indices.
    const size_t self = std::find(group.begin(), group.end(), i) - group.begin();
    // Starts with the next item of the group and wraps round, stopping before it comes back to the
    // item itself.
    for (size_t k = 1; k < group.size(); ++k) {
      const Item& other = items[group[(self + k) % group.size()]];
      // A group may hold the same sentence several times. Such items are passed over, as the same
      // words would not test a wrong text; a group with one sentence gets no such result.
      if (toUpperCopy(joined(referenceWords(other.text))) == toUpperCopy(joined(words))) continue;
      run({"other", other.text, "", -1, ""});
      break;
    }
    double total = -1;
    std::vector<double> accuracy;
    // Ratings are attached to learner speech only, even if a native recording's id appears among
    // the scores.
    if (const auto rated = scores.find(it.id); rated != scores.end() && it.kind == "learner") {
      total = raterTotal(it.id);
      // This name hides the reference words inside the block; the phone counts and the record
      // below use the outer list again.
      const nlohmann::json& words = scorertrain::ratedField(rated->second, "words");
      if (words.is_array())
        for (const auto& w : words) accuracy.push_back(scorertrain::ratedScore(w, "accuracy"));
    }
    std::vector<int> phones;
    // One entry per reference word, 0 where the dictionary lacks it, so the length equals the word
    // count that GroupFigures::add checks against.
    for (const std::string& w : words) phones.push_back(swaps.phoneCount(w));
    out << recordJson(it.group, it.id, it.wav, it.kind, static_cast<int>(words.size()), results, total, accuracy,
                      phones)
               .dump()
        << '\n';
    // Progress goes to standard error because standard output leads nowhere during the loop.
    if (++done % 100 == 0) std::fprintf(stderr, "evaluate: %zu of about %zu\n", done, items.size() / shards);
  }
  // Flushed before the switch back, so what the engine left in the buffer does not reach the real
  // output.
  std::fflush(stdout);
  if (realOut >= 0) dup2(realOut, 1);
  setEngineLog(nullptr);
  return out ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The report

std::string pct(const Rate& r) {
  // A dash tells a rate without trials from a true 0.0; one hit in three trials prints 33.3.
  if (r.trials == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", r.percent());
  return buf;
}

// The format must take exactly one double, as the value is passed straight to snprintf.
std::string num(double v, const char* format = "%.2f") {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Totals are stored only for right texts that were scored, so a group whose right texts all failed
// counts as unrated here.
bool rated(const GroupFigures& f) { return !f.total.empty(); }

// Prints up to four tables from the same rows, for pooled groups and single files alike. The later
// tables appear only if some row has figures for them. The rows only point at the figures, which
// the caller has to keep alive.
void printTables(const std::vector<std::pair<std::string, const GroupFigures*>>& rows) {
  std::printf("%-34s %5s %4s | %6s %6s %5s | %6s %6s %5s | %6s | %7s %5s\n", "", "", "", "unlike", "word", "", "near",
              "word", "", "other", "right", "text");
  std::printf("%-34s %5s %4s | %6s %6s %5s | %6s %6s %5s | %6s | %7s %5s\n", "group", "utts", "err", "flag%", "lower%",
              "tie%", "flag%", "lower%", "tie%", "lower%", "mist/100", "5%");
  for (const auto& [name, f] : rows)
    std::printf("%-34s %5ld %4ld | %6s %6s %5s | %6s %6s %5s | %6s | %7s %5s\n", name.c_str(), f->utterances,
                f->rightErrors, pct(f->unlike.flagged).c_str(), pct(f->unlike.lower).c_str(),
                pct(f->unlike.tied).c_str(), pct(f->near.flagged).c_str(), pct(f->near.lower).c_str(),
                pct(f->near.tied).c_str(), pct(f->otherLower).c_str(), num(f->mistakesPer100()).c_str(),
                pct(f->scoredTop).c_str());
  // Looks through all rows first, so the table's heading is not printed without any row below it.
  bool byPhones = false;
  for (const auto& [name, f] : rows) byPhones |= f->byPhones.any();
  if (byPhones) {
    std::printf("\nby the word's phone count (1, 2, 3, 4, 5 or more): unlike flag%% the swapped-in word flagged;\n"
                "mist/100 mistakes per 100 words of the right text; rated learner speech: flag%% of words rated 0-4 "
                "and 10\n");
    std::printf("%-34s | %-34s | %-34s | %-34s | %s\n", "group", "unlike flag% 1/2/3/4/5+", "mist/100 1/2/3/4/5+",
                "acc 0-4 flag% 1/2/3/4/5+", "acc 10 flag% 1/2/3/4/5+");
    for (const auto& [name, f] : rows) {
      const PhoneCountFigures& p = f->byPhones;
      if (!p.any()) continue;
      // Joins one text per bucket with slashes, for example 50.0/-/33.3/-/100.0; the callable
      // decides what a bucket shows.
      auto cells = [](auto cell) {
        std::string text;
        for (int b = 0; b < kPhoneBuckets; ++b) {
          if (b) text += '/';
          text += cell(b);
        }
        return text;
      };
      // Groups without ratings get blank cells in the two accuracy columns, while a dash marks a
      // rated group's bucket without words.
      const bool learners = rated(*f);
      std::printf("%-34s | %-34s | %-34s | %-34s | %s\n", name.c_str(),
                  cells([&](int b) { return pct(p.unlikeFlagged[b]); }).c_str(),
                  cells([&](int b) { return p.words[b] ? num(p.mistakesPer100(b)) : std::string("-"); }).c_str(),
                  learners ? cells([&](int b) { return pct(p.lowFlagged[b]); }).c_str() : "",
                  learners ? cells([&](int b) { return pct(p.tenFlagged[b]); }).c_str() : "");
    }
  }
  bool any = false;
  for (const auto& [name, f] : rows) any |= rated(*f);
  // Both tables below rest on rater scores, so without a rated row the output ends here.
  if (!any) return;
  std::printf("\nrated learner speech: flagged %% of words by the raters' word accuracy; r of the score with the raters' total;\n"
              "scores given (err, 0, 1-5) beside the raters' totals in the same classes\n");
  std::printf("%-34s %6s %6s %6s %6s %7s | %6s %5s | %-34s | %s\n", "group", "0-4", "5-7", "8-9", "10", "on10%", "r",
              "n", "engine err/0/1/2/3/4/5", "raters 1/2/3/4/5");
  for (const auto& [name, f] : rows) {
    if (!rated(*f)) continue;
    // Takes a range instead of a whole array, so that the raters' unused first slot can be
    // skipped.
    auto counts = [](const long* from, const long* to) {
      std::string text;
      for (const long* v = from; v != to; ++v) {
        if (!text.empty()) text += '/';
        text += std::to_string(*v);
      }
      return text;
    };
    const std::string engine = counts(std::begin(f->engineHistogram), std::end(f->engineHistogram));
    // Starts at slot 1 to match the heading, which lists classes 1 to 5 only.
    const std::string raters = counts(std::begin(f->raterHistogram) + 1, std::end(f->raterHistogram));
    // The share of flagged words that raters gave a 10: with 3 of 20 flags it prints 15.0. The
    // column before it divides by the words rated 10 instead.
    Rate onTen{f->flagsOnTen, f->flags};
    std::printf("%-34s %6s %6s %6s %6s %7s | %6s %5zu | %-34s | %s\n", name.c_str(), pct(f->bands[0]).c_str(),
                pct(f->bands[1]).c_str(), pct(f->bands[2]).c_str(), pct(f->bands[3]).c_str(), pct(onTen).c_str(),
                num(f->correlation(), "%.3f").c_str(), f->score.size(), engine.c_str(), raters.c_str());
  }
  std::printf("\nrated learner speech, the words of the texts as read: the words rated, and of them those flagged (in\n"
              "the mistake list), in all and by the raters' word accuracy; flag%% of the words rated so, share%% of all "
              "the words flagged\n");
  std::printf("%-34s %5s %6s %7s %6s %6s\n", "group", "rated", "words", "flagged", "flag%", "share%");
  for (const auto& [name, f] : rows) {
    if (!rated(*f)) continue;
    // The first row of a group covers all its rated words; its share cell stays empty because it
    // would be the whole.
    std::printf("%-34s %5s %6ld %7ld %6s %6s\n", name.c_str(), "0-10", f->ratedWords, f->flags,
                pct(Rate{f->flags, f->ratedWords}).c_str(), "");
    // The two percentages differ in what they divide by: flag% by the words of the band, share% by
    // all flagged words. A band with 12 of a group's 40 flags has a share of 30.0.
    for (int b = 0; b < kBandCount; ++b)
      std::printf("%-34s %5s %6ld %7ld %6s %6s\n", name.c_str(), kAccuracyBands[b].name, f->bands[b].trials,
                  f->bands[b].hits, pct(f->bands[b]).c_str(), pct(Rate{f->bands[b].hits, f->flags}).c_str());
  }
}

// The figures compared across folds, with how each is read off a group.
struct KeyFigure {
  // Serves as column heading, and reportCommand also compares it to choose the number of decimals.
  const char* name;
  // A plain function pointer, so the lambdas in the table below must not capture anything.
  double (*value)(const GroupFigures&);
  bool learnersOnly;
};
// The order here is the order of the columns. The bands are addressed by index, 0 for 0-4 and 3
// for 10, so a change to kAccuracyBands has to be carried over. Renaming the last entry needs the
// same change in the comparison in reportCommand.
const KeyFigure kKeyFigures[] = {
    {"unlike flag%", [](const GroupFigures& f) { return f.unlike.flagged.percent(); }, false},
    {"unlike lower%", [](const GroupFigures& f) { return f.unlike.lower.percent(); }, false},
    {"unlike tie%", [](const GroupFigures& f) { return f.unlike.tied.percent(); }, false},
    {"near flag%", [](const GroupFigures& f) { return f.near.flagged.percent(); }, false},
    {"near lower%", [](const GroupFigures& f) { return f.near.lower.percent(); }, false},
    {"mistakes/100", [](const GroupFigures& f) { return f.mistakesPer100(); }, false},
    {"scored 5 %", [](const GroupFigures& f) { return f.scoredTop.percent(); }, false},
    {"flag% acc 0-4", [](const GroupFigures& f) { return f.bands[0].percent(); }, true},
    {"flag% acc 10", [](const GroupFigures& f) { return f.bands[3].percent(); }, true},
    {"r score~total", [](const GroupFigures& f) { return f.correlation(); }, true},
};

// Adds each record four times: to its group and to its native or learner pool, both over all files
// and for its own file. The tables are then printed from these sums, so records need not be sorted
// by group.
int reportCommand(bool perFile, const std::vector<std::string>& files) {
  if (files.empty()) return usage();
  // Remembers the groups in order of first appearance, which the maps, sorted by name, would lose.
  std::vector<std::string> order;
  std::map<std::string, GroupFigures> pooled;
  std::map<std::string, std::map<std::string, GroupFigures>> byFile;  // group -> file -> figures
  for (const std::string& path : files) {
    std::ifstream in(path);
    if (!in) {
      std::fprintf(stderr, "sunfall-evaluate: cannot read %s\n", path.c_str());
      return 1;
    }
    // The file name without folder and extension, so runs/fold1.jsonl becomes fold1. Files with
    // the same stem share one set of figures.
    const std::string label = fs::path(path).stem().string();
    std::string line;
    while (std::getline(in, line)) {
      const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
      // Blank or broken lines are passed over without ending the report.
      if (!r.is_object()) continue;
      const std::string group = r.value("group", "");
      // Has to come before the next line, whose operator[] creates the entry and would make the
      // group look known.
      if (!pooled.count(group)) order.push_back(group);
      pooled[group].add(r);
      byFile[group][label].add(r);
      // Any kind other than "native" is pooled with the learners, a missing one included.
      const std::string all = r.value("kind", "") == "native" ? "all native" : "all learners";
      if (!pooled.count(all)) order.push_back(all);
      pooled[all].add(r);
      byFile[all][label].add(r);
    }
  }
  // The pooled rows after the groups.
  std::stable_partition(order.begin(), order.end(), [](const std::string& g) { return g.rfind("all ", 0) != 0; });
  // The pointers stay valid because a std::map does not move its elements, and no group is added
  // from here on.
  std::vector<std::pair<std::string, const GroupFigures*>> rows;
  for (const std::string& g : order) rows.push_back({g, &pooled[g]});
  std::printf("swaps: \"unlike\" a word of the text for one of %zu common words unlike in their first sounds;\n"
              "\"near\" for a word one phone away (changed, dropped or added); flag%% the swapped word in the mistake list;\n"
              "lower%% the swapped text scored strictly lower (an error result below every score), tie%% the same;\n"
              "other: another sentence; mist/100 mistakes per 100 words of the right text; 5%% right texts scored 5\n\n",
              Swaps::unlikeWords().size());
  printTables(rows);
  // With one file the per-file figures would repeat the pooled ones and there would be no spread
  // to show.
  if (!perFile || files.size() < 2) return 0;

  std::printf("\nper file\n");
  std::vector<std::pair<std::string, const GroupFigures*>> fileRows;
  for (const std::string& g : order)
    for (const auto& [label, f] : byFile[g]) fileRows.push_back({g + " [" + label + "]", &f});
  printTables(fileRows);
  std::printf("\nmean and spread (standard deviation) over the files\n%-34s", "group");
  for (const KeyFigure& k : kKeyFigures) std::printf(" %15s", k.name);
  std::printf("\n");
  for (const std::string& g : order) {
    // Judged on the pooled figures, so a group has the learner columns filled or dashed as a
    // whole.
    const bool learners = rated(pooled[g]);
    std::printf("%-34s", g.c_str());
    for (const KeyFigure& k : kKeyFigures) {
      if (k.learnersOnly && !learners) {
        std::printf(" %15s", "-");
        continue;
      }
      double sum = 0, sq = 0;
      // Counts the files in which this group occurs, which can be fewer than the files given.
      const double n = static_cast<double>(byFile[g].size());
      for (const auto& [label, f] : byFile[g]) {
        const double v = k.value(f);
        sum += v;
        sq += v * v;
      }
      // Sample standard deviation from running sums. Values 40 and 44 give mean 42 and (3536 -
      // 3528) / 1 = 8, printed as 42.0±2.8. Rounding can push the difference slightly below zero,
      // hence the max before the root; a single file gets 0.
      const double mean = sum / n, sd = n > 1 ? std::sqrt(std::max(0.0, (sq - n * mean * mean) / (n - 1))) : 0;
      // A correlation lies between -1 and 1, so it gets three decimals where percentages get one.
      const bool fraction = std::strcmp(k.name, "r score~total") == 0;
      char cell[48];
      std::snprintf(cell, sizeof cell, fraction ? "%.3f±%.3f" : "%.1f±%.1f", mean, sd);
      // One wider than the headings, because printf pads by bytes and the ± sign takes two in
      // UTF-8.
      std::printf(" %16s", cell);
    }
    std::printf("\n");
  }
  return 0;
}

// The counter runs on over the results of all records, not over the records, so the sample reaches
// swapped texts as well as right ones. With EVERY 5 it prints the 1st, 6th, 11th scoring and so
// on.
int sampleCommand(long every, const std::string& path) {
  std::ifstream in(path);
  // Also catches a count that is not a number, since atol turns it into 0, which would otherwise
  // be a division by zero below.
  if (!in || every <= 0) return usage();
  std::string line;
  long k = 0;
  while (std::getline(in, line)) {
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
    if (!r.is_object() || !r.contains("results")) continue;
    for (const auto& s : r["results"])
      if (k++ % every == 0)
        std::printf("%s\t%s\t%s\n", r.value("wav", "").c_str(), s.value("text", "").c_str(),
                    s.value("json", "").c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  // The option is declared for the report command only; the others are parsed with an empty option
  // list.
  const auto line = toolargs::CommandLine::parse(argc, argv, 2, cmd == "report" ? std::vector<toolargs::OptionSpec>{{"--per-file"}}
                                                                                 : std::vector<toolargs::OptionSpec>{});
  if (!line) return usage();
  const std::vector<std::string>& w = line->words();
  if (cmd == "score" && (w.size() == 4 || w.size() == 6)) {
    // Read before the share number, whose upper limit depends on it: with 4 shares, SHARD may be 0
    // to 3. Without the two arguments the whole list is a single share.
    const auto shards = w.size() == 6 ? toolargs::integerWord(w[5], 1, LONG_MAX) : 1;
    const auto shard = w.size() == 6 && shards ? toolargs::integerWord(w[4], 0, *shards - 1) : 0;
    // Tests whether a number was obtained, not its value, so share 0 passes.
    if (!shards || !shard) return usage();
    return scoreCommand(w[0], w[1], w[2], w[3], static_cast<size_t>(*shard), static_cast<size_t>(*shards));
  }
  if (cmd == "report") return reportCommand(line->has("--per-file"), w);
  if (cmd == "sample" && w.size() == 2) return sampleCommand(std::atol(w[0].c_str()), w[1]);
  // Reached by an unknown command and by a known one with the wrong number of arguments.
  return usage();
}
