// The evaluation's figures on hand-made results: the words it swaps in and
// what it counts from the JSON a user of sunfall-score reads.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/scoring/ScoringTestSupport.h"
#include "tools/evaluate/Evaluation.h"

namespace {

using namespace evaluate;

TEST(EvaluationTest, NearWordsAreOnePhoneAwayAndNeverSaidAlike) {
  const Swaps swaps({{"CAT", {"k ae t"}},
                     {"KAT", {"k ae t"}},            // said as "cat": no other word
                     {"CUT", {"k ah t", "k ae t"}},  // one of its readings is "cat"'s
                     {"BAT", {"b ae t"}},
                     {"AT", {"ae t"}},
                     {"CATS", {"k ae t s"}},
                     {"SCAT", {"s k ae t"}},
                     {"KIT", {"k ih t"}},
                     {"CAT'S", {"k ae t s"}},  // no word a text could hold
                     {"DOG", {"d ao g"}},
                     {"BATS", {"b ae t s"}},  // two phones away
                     {"TABLE", {"t ey b ax l"}},
                     {"LEMON", {"l eh m ax n"}}});
  EXPECT_EQ(swaps.nearWords("cat"), (std::vector<std::string>{"AT", "BAT", "CATS", "KIT", "SCAT"}));
  EXPECT_EQ(swaps.near("Cat", 3), "kit");
  EXPECT_FALSE(swaps.near("zebra", 0));
  EXPECT_FALSE(swaps.near("dog", 0));
  // Unlike words come from the fixed list, never the word itself, and only
  // those the dictionary holds.
  for (uint64_t h = 0; h < 40; ++h) {
    const auto w = swaps.unlike("table", h);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, "lemon");
  }
  EXPECT_FALSE(Swaps({}).unlike("cat", 0));
}

TEST(EvaluationTest, ResultJsonAsTheUserReadsIt) {
  const Outcome o = readOutcome(
      R"({"status":0,"errmsg":"","time":12,"data":{"score":4,"mistake":[{"type":1,"pos":2,"word":"x"},{"type":2,"pos":0,"word":"y"}]}})");
  EXPECT_TRUE(o.scored);
  EXPECT_EQ(o.rank(), 4);
  EXPECT_TRUE(o.flags(2));
  EXPECT_FALSE(o.flags(1));
  for (const char* error : {R"({"status":1,"errmsg":"no align result","time":3,"data":{"score":0,"mistake":[]}})",
                            "not json", "{}"}) {
    const Outcome e = readOutcome(error);
    EXPECT_FALSE(e.scored) << error;
    EXPECT_LT(e.rank(), 0) << error;
  }
  // A score of 0 (the engine's fallback for no mistakes) still outranks an
  // error.
  EXPECT_EQ(readOutcome(R"({"status":0,"errmsg":"","time":1,"data":{"score":0,"mistake":[]}})").rank(), 0);
}

std::string result(int score, const std::vector<int>& mistakes) {
  std::string list;
  for (int p : mistakes) list += (list.empty() ? "" : ",") + std::string(R"({"type":2,"word":"w","pos":)") + std::to_string(p) + "}";
  return R"({"status":0,"errmsg":"","time":5,"data":{"score":)" + std::to_string(score) + R"(,"mistake":[)" + list + "]}}";
}
const char* kError = R"({"status":1,"errmsg":"no align result","time":5,"data":{"score":0,"mistake":[]}})";

TEST(EvaluationTest, GroupFiguresCountWhatTheUserSees) {
  GroupFigures f;
  // Native: the unlike word (position 1) flagged and scored lower; the near
  // swap ties; one false mistake in four words.
  f.add(recordJson("voice", "a", "a.wav", "native", 4,
                   {{"right", "a b c d", result(5, {3}), -1, ""},
                    {"unlike", "a x c d", result(3, {1, 3}), 1, "x"},
                    {"near", "a b e d", result(5, {3}), 2, "e"},
                    {"other", "p q", result(2, {}), -1, ""}},
                   -1, {}));
  // Native: the right text fails; the unlike swap fails too (a tie) and the
  // near swap scores, so it is not lower.
  f.add(recordJson("voice", "b", "b.wav", "native", 2,
                   {{"right", "a b", kError, -1, ""}, {"unlike", "x b", kError, 0, "x"}, {"near", "a c", result(1, {1}), 1, "c"}},
                   -1, {}));
  EXPECT_EQ(f.utterances, 2);
  EXPECT_EQ(f.rightErrors, 1);
  EXPECT_EQ(f.unlike.flagged.hits, 1);
  EXPECT_EQ(f.unlike.flagged.trials, 2);
  EXPECT_EQ(f.unlike.lower.hits, 1);
  EXPECT_EQ(f.unlike.tied.hits, 1);
  EXPECT_EQ(f.near.flagged.hits, 1);
  EXPECT_EQ(f.near.lower.hits, 0);
  EXPECT_EQ(f.near.tied.hits, 1);
  EXPECT_EQ(f.otherLower.hits, 1);
  EXPECT_EQ(f.otherLower.trials, 1);
  EXPECT_DOUBLE_EQ(f.mistakesPer100(), 100.0 / 6);
  EXPECT_EQ(f.scoredTop.hits, 1);
  EXPECT_EQ(f.engineHistogram[0], 1);  // the error
  EXPECT_EQ(f.engineHistogram[1 + 5], 1);
  EXPECT_TRUE(f.total.empty());

  // Learners: flags by the raters' word accuracy, the score beside their
  // total.
  GroupFigures l;
  l.add(recordJson("learners", "u1", "u1.wav", "learner", 4, {{"right", "a b c d", result(2, {0, 3}), -1, ""}}, 3,
                   {2, 6, 10, 10}));
  l.add(recordJson("learners", "u2", "u2.wav", "learner", 2, {{"right", "a b", result(5, {}), -1, ""}}, 10, {9, 10}));
  l.add(recordJson("learners", "u3", "u3.wav", "learner", 1, {{"right", "a", kError, -1, ""}}, 6, {7}));
  EXPECT_EQ(l.bands[0].hits, 1);
  EXPECT_EQ(l.bands[0].trials, 1);
  EXPECT_EQ(l.bands[1].trials, 2);  // 6 and 7
  EXPECT_EQ(l.bands[1].hits, 0);
  EXPECT_EQ(l.bands[2].trials, 1);
  EXPECT_EQ(l.bands[3].hits, 1);
  EXPECT_EQ(l.bands[3].trials, 3);
  EXPECT_EQ(l.ratedWords, 7);
  EXPECT_EQ(l.flags, 2);
  EXPECT_EQ(l.flagsOnTen, 1);
  // The error has no score: two pairs, (2, 3) and (5, 10), correlate fully.
  EXPECT_EQ(l.score.size(), 2u);
  EXPECT_NEAR(l.correlation(), 1.0, 1e-12);
  EXPECT_EQ(l.raterHistogram[2], 1);  // total 3
  EXPECT_EQ(l.raterHistogram[3], 1);  // total 6
  EXPECT_EQ(l.raterHistogram[5], 1);  // total 10

  // By the words' phone counts: a text of words of 1, 2, 3 and 6 phones
  // with a false mistake on the 6-phone word, the swapped-in word (2
  // phones) flagged; rated 0-4 and 10 words by their own counts.
  GroupFigures p;
  ScoredText unlike{"unlike", "a x c d", result(3, {1}), 1, "x", 2};
  p.add(recordJson("voice", "p", "p.wav", "learner", 4, {{"right", "a b c d", result(4, {3, 0}), -1, ""}, unlike}, 5,
                   {3, 10, 10, 2}, {1, 2, 3, 6}));
  EXPECT_EQ(p.byPhones.unlikeFlagged[1].hits, 1);
  EXPECT_EQ(p.byPhones.unlikeFlagged[1].trials, 1);
  EXPECT_EQ(p.byPhones.words[4], 1);  // 5 or more
  EXPECT_DOUBLE_EQ(p.byPhones.mistakesPer100(4), 100);
  EXPECT_DOUBLE_EQ(p.byPhones.mistakesPer100(1), 0);
  EXPECT_EQ(p.byPhones.lowFlagged[0].hits, 1);
  EXPECT_EQ(p.byPhones.lowFlagged[4].hits, 1);
  EXPECT_EQ(p.byPhones.tenFlagged[1].trials, 1);
  EXPECT_EQ(p.byPhones.tenFlagged[1].hits, 0);
  EXPECT_EQ(phoneBucket(0), -1);
  EXPECT_EQ(phoneBucket(9), 4);
}

// scripts/evaluate-models checks everything it reads before any work: what
// is missing is named, with where it comes from, and nothing is recorded or
// built.
TEST(EvaluationTest, TheScriptNamesWhatIsMissingBeforeAnyWork) {
  const TempDir dir;
  const std::string speech = "CONTRIBUTING.md, \"The training speech\"";
  // A data folder of one learner whose recording is not there, and one
  // whose raters' scores are not.
  for (const char* folder : {"learner", "unrated"}) {
    writeBytes(dir.file(folder) + "/so762-train/utt2spk", "000010011 0001\n");
    writeBytes(dir.file(folder) + "/so762-train/text.tsv", "000010011\tWE CALL IT\n");
  }
  writeBytes(dir.file("learner/so762-train/scores.jsonl"), "{\"id\": \"000010011\"}\n");
  writeBytes(dir.file("unrated/so762-train/scores.jsonl"), "\n");
  writeBytes(dir.file("unrated/so762-train/0001/000010011.flac"), "");
  writeBytes(dir.file("speakers.txt"), "0001\t1\n");
  writeBytes(dir.file("crlf-speakers.txt"), "0001\r\n");
  writeBytes(dir.file("no-speakers.txt"), "");
  std::filesystem::create_directories(dir.file("empty"));
  const struct {
    const char* what;
    std::string options, data;
    std::vector<std::string> named;
    int exit = 1;  // 2: a bad command line, the folders not given
  } cases[] = {
      {"an empty data folder", "", dir.file("empty"),
       {dir.file("empty/kathleen/ (the data folder has no kathleen/: ") + speech,
        dir.file("empty/so762-train/ (the data folder has no so762-train/: ") + speech}},
      {"no data folder", "", dir.file("none"),
       {"the data folder " + dir.file("none") + ", with kathleen/ and so762-train/ (DATA_DIR, else $SUNFALL_DATA, " +
        "else ../shared/data beside the project; " + speech}},
      {"a learner's recording missing", "--no-native --learners '" + dir.file("speakers.txt") + "'",
       dir.file("learner"), {dir.file("learner/so762-train/0001/000010011.flac (") + speech}},
      // Lines ended by CR LF, as some editors save them: read all the same.
      {"a speakers file with CRLF line ends", "--no-native --learners '" + dir.file("crlf-speakers.txt") + "'",
       dir.file("learner"), {dir.file("learner/so762-train/0001/000010011.flac (") + speech}},
      {"no raters' scores", "--no-native --learners '" + dir.file("speakers.txt") + "'", dir.file("unrated"),
       {dir.file("unrated/so762-train/scores.jsonl is empty: it holds the raters' scores")}},
      {"a speakers file without speakers", "--no-native --learners '" + dir.file("no-speakers.txt") + "'",
       dir.file("learner"), {"the speakers file " + dir.file("no-speakers.txt") + " lists no speaker"}},
      {"--learners without its value", "--no-native --learners", "",
       {"evaluate-models: --learners needs a value: a speakers file, or none"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.file("out"), cache = dir.file("cache"), build = dir.file("build");
    const std::string folders = " '" + std::string(SUNFALL_RESOURCES_DIR) + "/data' '" + c.data + "'";
    const std::string line = "SUNFALL_EVAL_CACHE='" + cache + "' SUNFALL_BUILD='" + build + "' '" +
                             SUNFALL_EVALUATE_SCRIPT + "' " + c.options + (c.exit == 2 ? "" : folders) + " >'" + out +
                             "' 2>'" + out + ".err'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit);
    EXPECT_EQ(readBytes(out), "");
    const std::string err = readBytes(out + ".err");
    for (const std::string& n : c.named) EXPECT_NE(err.find(c.exit == 1 ? "  - " + n : n), std::string::npos) << err;
    EXPECT_FALSE(exists(cache));
    EXPECT_FALSE(exists(build));
  }
}

// sunfall-evaluate reads the raters' scores for what they hold: a line
// that is not an object with a text "id" is skipped and counted, and a list
// of learners none of whom the file rates stops the scoring, which would
// give figures without the rated tables.
TEST(EvaluationTest, ScoringSaysWhatItTookOfTheRatersScores) {
  const TempDir dir;
  // No model: each scoring is an error at once, and the records are still
  // written.
  std::filesystem::create_directories(dir.file("no-model"));
  writeBytes(dir.file("list.tsv"), "learners\t000010011\t" + dir.file("none.wav") + "\tlearner\tWE CALL IT\n");
  const std::string rated = R"({"id": "000010011", "sentence": {"total": 7}, "words": [{"accuracy": 9}]})";
  const struct {
    const char* what;
    std::string scores;
    int exit;
    std::vector<std::string> says;
  } cases[] = {
      {"an id that is a number", R"({"id": 10011, "sentence": {"total": 7}})" "\n", 1,
       {"1 line of " + dir.file("scores.jsonl") + " skipped: not a JSON object with a text \"id\"",
        "holds no rated record of the 1 learner recording of " + dir.file("list.tsv")}},
      {"not JSON", "WE CALL IT\t7\n", 1, {"1 line of ", "holds no rated record"}},
      {"another learner's record only", R"({"id": "000099999", "sentence": {"total": 7}})" "\n", 1,
       {"holds no rated record"}},
      {"a record without the raters' total", R"({"id": "000010011", "sentence": "7", "words": 9})" "\n", 1,
       {"holds no rated record"}},
      {"a rated record among lines that are not", "[1]\n\n" + rated + "\n{\"id\": null}\n", 0,
       {"2 lines of " + dir.file("scores.jsonl") + " skipped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dir.file("scores.jsonl"), c.scores);
    std::filesystem::remove(dir.file("records.jsonl"));
    const std::string line = "'" + std::string(SUNFALL_EVALUATE_COMMAND) + "' score '" + dir.file("no-model") + "' '" +
                             dir.file("list.tsv") + "' '" + dir.file("scores.jsonl") + "' '" + dir.file("records.jsonl") +
                             "' 2>'" + dir.file("err") + "'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit);
    const std::string err = readBytes(dir.file("err"));
    for (const std::string& s : c.says) EXPECT_NE(err.find(s), std::string::npos) << err;
    if (c.exit == 0) {
      const nlohmann::json record = nlohmann::json::parse(readBytes(dir.file("records.jsonl")));
      EXPECT_EQ(record["total"], 7.0);
      EXPECT_EQ(record["accuracy"], nlohmann::json::array({9.0}));
    }
  }
}

// scripts/evaluate-models makes each recording into its cache beside its
// name and keeps it only once whole: one cut short by a full disk stops the
// run naming it, where it was kept and scored, cut, by every run after. The
// cache is an 8-KiB tmpfs, in a mount namespace of its own (which needs
// root), and a learner's half second does not fit in it.
TEST(EvaluationTest, TheScriptKeepsOnlyWholeRecordings) {
  const TempDir dir;
  writeBytes(dir.file("data/so762-train/utt2spk"), "000010011 0001\n");
  writeBytes(dir.file("data/so762-train/text.tsv"), "000010011\tWE CALL IT\n");
  writeBytes(dir.file("data/so762-train/scores.jsonl"),
             R"({"id": "000010011", "sentence": {"total": 7}, "words": [{"accuracy": 9}]})" "\n");
  writeBytes(dir.file("speakers.txt"), "0001\n");
  const std::string flac = dir.file("data/so762-train/0001/000010011.flac");
  const auto run = [&](const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::filesystem::create_directories(dir.file("data/so762-train/0001"));
  ASSERT_EQ(run("sox -n -r 16000 -c 1 -b 16 '" + flac + "' synth 0.5 sine 300"), 0);
  // The build folder of both programs.
  const std::string build = std::filesystem::path(SUNFALL_EVALUATE_COMMAND).parent_path().parent_path().parent_path();
  const std::string cache = dir.file("cache"), recording = cache + "/wav/so-000010011.wav";
  const std::string evaluate = "SUNFALL_EVAL_CACHE='" + cache + "' SUNFALL_BUILD='" + build + "' JOBS=1 '" +
                               SUNFALL_EVALUATE_SCRIPT + "' --no-native --learners '" + dir.file("speakers.txt") + "' '" +
                               SUNFALL_RESOURCES_DIR + "/data' '" + dir.file("data") + "' >'" + dir.file("out") +
                               "' 2>'" + dir.file("err") + "'";
  std::filesystem::create_directories(cache);
  if (run("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace here (not root)";
  // What the full disk leaves is listed before it goes.
  const std::string full = "unshare -m sh -c \"mount -t tmpfs -o size=8k none '" + cache + "' && " + evaluate +
                           "; s=\\$?; ls -A '" + cache + "/wav' >'" + dir.file("left") + "'; exit \\$s\"";
  EXPECT_EQ(run(full), 1) << readBytes(dir.file("err"));
  const std::string err = readBytes(dir.file("err"));
  EXPECT_NE(err.find("evaluate-models: cannot convert " + flac + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_EQ(readBytes(dir.file("out")), "");
  EXPECT_EQ(readBytes(dir.file("left")), "");

  // With room: made whole, as sox alone makes it, and scored.
  ASSERT_EQ(run(evaluate), 0) << readBytes(dir.file("err"));
  EXPECT_NE(readBytes(dir.file("out")).find("learners "), std::string::npos) << readBytes(dir.file("out"));
  ASSERT_EQ(run("sox -R -V1 '" + flac + "' '" + dir.file("sox.wav") + "'"), 0);
  EXPECT_EQ(readBytes(recording), readBytes(dir.file("sox.wav")));
}

// scripts/evaluate-models takes each path as it is given, from the working
// folder: one that starts with "-" is no option to the commands it goes to
// (mkdir, sox and cp stopped the run; a MODEL_DIR so named comes after
// "--", which was an unknown option), one like "a=b" no assignment to awk
// (the speakers file was read as empty: "lists no speaker"), and a
// backslash in one is no escape to awk ("\t" in the cache's path split
// each learner's line: "cannot convert cache"). Each run scores the one
// learner.
TEST(EvaluationTest, TheScriptTakesEachPathAsItIsGiven) {
  const TempDir dir;
  for (const char* data : {"data", "-data"}) {
    const std::string folder = dir.file(data) + "/so762-train";
    writeBytes(folder + "/utt2spk", "000010011 0001\n");
    writeBytes(folder + "/text.tsv", "000010011\tWE CALL IT\n");
    writeBytes(folder + "/scores.jsonl", R"({"id": "000010011", "sentence": {"total": 7}, "words": [{"accuracy": 9}]})" "\n");
    std::filesystem::create_directories(folder + "/0001");
    ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 '" + folder + "/0001/000010011.flac' synth 0.5 sine 300").c_str()), 0);
  }
  for (const char* speakers : {"speakers.txt", "-speakers.txt", "a=b.txt"}) writeBytes(dir.file(speakers), "0001\n");
  const std::string models = std::string(SUNFALL_RESOURCES_DIR) + "/data";
  std::filesystem::copy(models, dir.file("-model"), std::filesystem::copy_options::recursive);
  const std::string build = std::filesystem::path(SUNFALL_EVALUATE_COMMAND).parent_path().parent_path().parent_path();
  const struct {
    const char* what;
    std::string cache, records, words;  // the words: the speakers file, the folders
  } cases[] = {
      {"relative paths", "cache", "records.jsonl", "speakers.txt '" + models + "' data"},
      {"paths that start with -", "-cache", "-records.jsonl", "-speakers.txt '" + models + "' -data"},
      {"a model folder that starts with -, after --", "cache", "records.jsonl", "speakers.txt -- -model data"},
      {"a speakers file named a=b", "cache", "records.jsonl", "a=b.txt '" + models + "' data"},
      {"a backslash in the cache's path", "cache\\tab", "records.jsonl", "speakers.txt '" + models + "' data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.file(c.cache));
    std::filesystem::remove(dir.file(c.records));
    const std::string line = "cd '" + dir.str() + "' && SUNFALL_EVAL_CACHE='" + c.cache + "' SUNFALL_BUILD='" + build +
                             "' JOBS=1 '" + SUNFALL_EVALUATE_SCRIPT + "' --no-native --records '" + c.records +
                             "' --learners " + c.words + " >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readBytes(dir.file("err"));
    EXPECT_NE(readBytes(dir.file("out")).find("learners "), std::string::npos) << readBytes(dir.file("out"));
    EXPECT_NE(readBytes(dir.file(c.records)).find("000010011"), std::string::npos) << c.records;
    EXPECT_TRUE(std::filesystem::exists(dir.file(c.cache) + "/wav/so-000010011.wav")) << c.cache;
  }
}

// The scripts' own options follow the tools' rule: one that does not repeat
// (only ci-cost's --target and -D do), given twice, stops the script before
// any work, exit 2, where the last was taken in silence; each given once
// gets past the command line to the script's first stop (evaluate-models: a
// data folder not there; ci-cost: a build folder that cannot be made, under
// a file).
TEST(EvaluationTest, TheScriptsTakeAnOptionThatDoesNotRepeatOnce) {
  const TempDir dir;
  writeBytes(dir.file("file"), "");
  const std::string evaluate = "SUNFALL_EVAL_CACHE='" + dir.file("cache") + "' SUNFALL_BUILD='" + dir.file("build") +
                               "' '" + SUNFALL_EVALUATE_SCRIPT + "' ";
  const std::string folders = " '" + std::string(SUNFALL_RESOURCES_DIR) + "/data' '" + dir.file("none") + "'";
  const std::string ciCost =
      "'" + (std::filesystem::path(SUNFALL_EVALUATE_SCRIPT).parent_path() / "ci-cost").string() + "' ";
  const std::string unmade = " -B '" + dir.file("file/build") + "'";
  const std::string crossval =
      "'" + (std::filesystem::path(SUNFALL_EVALUATE_SCRIPT).parent_path() / "crossval-models").string() + "' ";
  const std::string crossvalFolders = " '" + dir.file("none") + "' '" + dir.file("build") + "'";
  const auto twice = [](const std::string& script, const std::string& option) {
    return script + ": option " + option + " is given more than once\n";
  };
  const struct {
    const char* what;
    std::string line;
    int exit;
    std::string says;
  } cases[] = {
      {"evaluate-models, each once", evaluate + "--learners x --no-native --records r" + folders, 1,
       "the data folder " + dir.file("none")},
      {"--learners twice", evaluate + "--learners x --learners y" + folders, 2, twice("evaluate-models", "--learners")},
      {"--no-native twice", evaluate + "--no-native --learners x --no-native" + folders, 2,
       twice("evaluate-models", "--no-native")},
      {"--records twice", evaluate + "--records r --records s" + folders, 2, twice("evaluate-models", "--records")},
      {"ci-cost, each once", ciCost + "-j 2 --preset debug --no-tests --top 3 --target a --target b -D A=1 -DB=2" +
                                 unmade, 1, dir.file("file")},
      {"-j twice", ciCost + "-j 2 -j3" + unmade, 2, twice("ci-cost", "-j")},
      {"-B twice", ciCost + "-B '" + dir.file("file/other") + "'" + unmade, 2, twice("ci-cost", "-B")},
      {"--preset twice", ciCost + "--preset debug --preset release" + unmade, 2, twice("ci-cost", "--preset")},
      {"--no-tests twice", ciCost + "--no-tests --no-tests" + unmade, 2, twice("ci-cost", "--no-tests")},
      {"--top twice", ciCost + "--top 3 --top 4" + unmade, 2, twice("ci-cost", "--top")},
      // A bad command line, as the tools' (it was bash's "unbound variable", 1).
      {"-j without its value", ciCost + unmade + " -j", 2, "ci-cost: option -j needs a value\n"},
      {"crossval-models, --scorer-only once", crossval + "--scorer-only" + crossvalFolders, 1, dir.file("none")},
      // It was the usage line, naming nothing.
      {"--scorer-only twice", crossval + "--scorer-only --scorer-only" + crossvalFolders, 2,
       twice("crossval-models", "--scorer-only")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = std::system((c.line + " >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit);
    EXPECT_NE(readBytes(dir.file("err")).find(c.says), std::string::npos) << readBytes(dir.file("err"));
    EXPECT_EQ(readBytes(dir.file("out")), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("cache")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("build")));
  }
}

}  // namespace
