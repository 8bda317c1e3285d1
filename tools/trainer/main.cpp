// sunfall-trainer: trains the engine's phone models from recordings and their
// transcripts. Each step is a command, so that a script can run the passes'
// shares in parallel processes and merge their statistics:
//
//   lexicon DICT OUT_BEEP [-x EXTRA] [TEXTS...]
//                                           dictionary (words it lacks from EXTRA) -> "beep",
//                                           with the contractions of TEXTS
//   labels BEEP TEXTS OUT                   "audio<TAB>text[<TAB>weight]" ->
//                                           "audio<TAB>labels[<TAB>weight]"
//   init CONFIG LABELS OUT_DIR [EVERY]      global mean and variance, flat start set
//   acc CONFIG DIR LABELS SHARD SHARDS OUT  statistics of one share of a pass, each
//                                           utterance counted its weight times (1)
//   update DIR OUT_DIR ACC... [-s MIXES]    merge, re-estimate (then split)
//   finish DIR OUT_DIR                      the set as the engine loads it, in binary
//   binary DIR                              DIR's set rewritten in binary
//   compare CONFIG DIR BEEP PAIRS           right text against a wrong one
//   data-tables KATHLEEN SO762 LEFT_OUT OUT the training data folder's tables and the
//                                           recordings to convert, from the two sources
//                                           (scripts/make-training-data)
//
// A model folder DIR holds "hmmdefs", "hmmlist" and "varfloor".
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HModel.h"
#include "hmm/HParm.h"
#include "hmm/HShell.h"
#include "hmm/HToolkit.h"
#include "hmm/HTrain.h"
#include "scoring/ModelFolderCheck.h"
#include "tools/common/CommandLine.h"
#include "tools/trainer/Lexicon.h"
#include "tools/trainer/TextLines.h"
#include "tools/trainer/TrainingData.h"
#include "tools/trainer/Weighting.h"

namespace {

// Labels gives this name to TranscriptLabels and SaveDir gives it to WriteTrainSet, so the label
// lists and the sets in training agree on it.
const char kPause[] = "sp";
// Parts of the global variance every variance is kept above.
const double kVarFloorScale = 0.01;

// Returns 2, where a step that fails returns 1, so a script can tell a wrong command line from
// work that went wrong.
int Usage() {
  fprintf(stderr,
          "usage: sunfall-trainer lexicon DICT OUT_BEEP [-x EXTRA_DICT] [TEXTS...]\n"
          "       sunfall-trainer labels BEEP TEXTS OUT\n"
          "       sunfall-trainer init CONFIG LABELS OUT_DIR [EVERY]\n"
          "       sunfall-trainer acc CONFIG DIR LABELS SHARD SHARDS OUT_ACC\n"
          "       sunfall-trainer update DIR OUT_DIR ACC... [-s MIXTURES]\n"
          "       sunfall-trainer finish DIR OUT_DIR\n"
          "       sunfall-trainer compare CONFIG DIR BEEP PAIRS\n"
          "       sunfall-trainer binary DIR\n"
          "       sunfall-trainer manifest MODEL_DIR\n"
          "       sunfall-trainer data-tables KATHLEEN_REPO SO762_REPO LEFT_OUT_SPEAKERS OUT_DIR\n");
  return 2;
}

// The toolkit started with the front end of `config` (none: defaults).
bool StartWithConfig(const char* config) {
  // The toolkit takes an argument list like main's, with the program name first; without a
  // configuration that name is the one entry.
  std::vector<const char*> args = {"sunfall-trainer"};
  if (config != nullptr) {
    args.push_back("-C");
    args.push_back(config);
  }
  if (!StartToolkit(static_cast<int>(args.size()), args.data()).ok()) {
    fprintf(stderr, "sunfall-trainer: cannot read the configuration %s\n", config ? config : "");
    return false;
  }
  return true;
}

// Status 1, `error` said.
int Failed(const std::string& error) {
  fprintf(stderr, "sunfall-trainer: %s\n", error.c_str());
  return 1;
}

// An empty field between two separators is kept, but nothing is added after a final one:
// "a<TAB><TAB>b" gives three parts, "a<TAB>" one and an empty line none. The callers' checks of
// the part count therefore also drop lines whose last needed field is empty.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// One line of a labels file. Acc multiplies the utterance's statistics by the weight, which stays
// 1 when the line has no third field.
struct LabelledUtterance {
  std::string audio;
  std::vector<std::string> labels;
  double weight = 1.0;
};

// The lines of the list at `path`, into `lines`; false, with why, when it
// cannot be read or a line begins with a byte-order mark.
bool ReadList(const std::string& path, std::vector<std::string>* lines) {
  const auto fault = trainer::readTextLines(path, lines);
  if (fault) Failed(*fault);
  return !fault;
}

// Lines with fewer than two fields are passed over without a message, but one bad weight ends the
// whole read. `out` may then hold the lines before it, so a caller must drop the list when this
// returns false.
bool ReadLabels(const std::string& path, std::vector<LabelledUtterance>* out) {
  std::vector<std::string> lines;
  if (!ReadList(path, &lines)) return false;
  for (const std::string& line : lines) {
    std::vector<std::string> parts = Split(line, '\t');
    if (parts.size() < 2) continue;
    LabelledUtterance u;
    u.audio = parts[0];
    std::istringstream words(parts[1]);
    std::string w;
    while (words >> w) u.labels.push_back(w);
    if (parts.size() > 2) u.weight = atof(parts[2].c_str());
    // The negated test also refuses NaN, which compares false with everything. Text that is no
    // number ends here too, since atof turns it into 0.
    if (!(u.weight > 0)) {
      fprintf(stderr, "sunfall-trainer: %s has a weight that is not above 0\n", u.audio.c_str());
      return false;
    }
    out->push_back(std::move(u));
  }
  return true;
}

std::string In(const std::string& dir, const char* name) { return (std::filesystem::path(dir) / name).string(); }

// The stream's default of six significant digits applies: 0.0123456789 is stored as 0.0123457, and
// writing that value again in a later pass changes it no further.
bool WriteVector(const std::string& path, const std::vector<double>& v) {
  std::ofstream out(path);
  for (double x : v) out << x << ' ';
  out << '\n';
  return static_cast<bool>(out);
}

// Reads up to the end or the first token that is no number. A file that cannot be opened gives an
// empty vector, not an error, and SaveDir writes no floor file for an empty one.
std::vector<double> ReadVector(const std::string& path) {
  std::vector<double> v;
  std::ifstream in(path);
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// Init and Update save with the pause name, Finish without it. An empty `floor` means that no
// "varfloor" is written, which still counts as success.
bool SaveDir(const TrainSet& set, const std::string& dir, const std::vector<double>& floor, bool withPause) {
  std::filesystem::create_directories(dir);
  if (WriteTrainSet(set, In(dir, "hmmdefs").c_str(), In(dir, "hmmlist").c_str(), withPause ? kPause : nullptr) <
      SUCCESS)
    return false;
  return floor.empty() || WriteVector(In(dir, "varfloor"), floor);
}

// Toolkit calls report failure with codes below SUCCESS, hence the comparison; the message is
// given here, so callers just return 1.
bool LoadDir(const std::string& dir, TrainSet* set) {
  if (ReadTrainSet(In(dir, "hmmdefs").c_str(), In(dir, "hmmlist").c_str(), set) < SUCCESS) {
    fprintf(stderr, "sunfall-trainer: cannot load the model set in %s\n", dir.c_str());
    return false;
  }
  return true;
}

// The first word is the dictionary, the second the output, and the rest are texts that are read
// just for their words. The main dictionary has to be loaded before the -x ones, because those
// supply what it lacks.
int Lexicon(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() < 2) return Usage();
  trainer::Lexicon lex;
  std::string error;
  if (!lex.Load(a[0], false, &error)) return Failed(error);
  for (const std::string& extra : args.values("-x"))
    if (!lex.Load(extra, true, &error)) return Failed(error);
  std::vector<std::string> words;
  for (size_t i = 2; i < a.size(); ++i) {
    std::vector<std::string> lines;
    if (!ReadList(a[i], &lines)) return 1;
    for (const std::string& line : lines) {
      std::vector<std::string> parts = Split(line, '\t');
      if (parts.size() < 2) continue;
      for (const std::string& w : trainer::TranscriptWords(parts[1])) words.push_back(w);
    }
  }
  // Contractions are made from stems, so this waits until the dictionaries are loaded and the
  // words of all texts are collected. Write comes after both additions so that the file holds
  // them.
  int added = lex.AddContractions(words);
  const int weak = lex.AddWeakForms();
  if (!lex.Write(a[1])) {
    fprintf(stderr, "sunfall-trainer: cannot write %s\n", a[1].c_str());
    return 1;
  }
  printf("lexicon: %zu words, %d of them contractions made from their stems; %d reduced forms of function words\n",
         lex.size(), added, weak);
  return 0;
}

// A text that TranscriptLabels finds no labels for is left out and counted, not treated as an
// error, so the status can be 0 although utterances were dropped. The weight is copied as text;
// ReadLabels checks it when the list is used.
int Labels(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() != 3) return Usage();
  trainer::Lexicon lex;
  std::string error;
  if (!lex.LoadBeep(a[0], &error)) return Failed(error);
  std::vector<std::string> lines;
  if (!ReadList(a[1], &lines)) return 1;
  std::ofstream out(a[2]);
  if (!out) return Failed("cannot open " + a[2]);
  int kept = 0, skipped = 0;
  for (const std::string& line : lines) {
    std::vector<std::string> parts = Split(line, '\t');
    if (parts.size() < 2) continue;
    std::string missing;
    std::vector<std::string> labels = trainer::TranscriptLabels(lex, parts[1], kPause, &missing);
    if (labels.empty()) {
      // The count rises for each utterance left out, but just the first 20 are named, which keeps
      // a long list from flooding the output.
      if (skipped++ < 20) fprintf(stderr, "labels: %s left out: no pronunciation of \"%s\"\n", parts[0].c_str(), missing.c_str());
      continue;
    }
    out << parts[0] << '\t';
    for (size_t i = 0; i < labels.size(); ++i) out << (i ? " " : "") << labels[i];
    if (parts.size() > 2) out << '\t' << parts[2];
    out << '\n';
    ++kept;
  }
  printf("labels: %d utterances, %d left out\n", kept, skipped);
  return out ? 0 : 1;
}

// Uses the audio paths of the list and not its labels: one mean and variance over the sampled
// recordings become the start of every model. The folder it saves is the first DIR that Acc and
// Update can work on.
int Init(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() < 3 || a.size() > 4) return Usage();
  // The lower bound of 1 matters, since a step of 0 would keep the sampling loop at the first
  // utterance for ever. With 10, utterances 0, 10, 20 and so on are read.
  const auto every = a.size() == 4 ? toolargs::integerWord(a[3], 1, INT_MAX) : 1;
  if (!every) return Usage();
  if (!StartWithConfig(a[0].c_str())) return 1;
  std::vector<LabelledUtterance> utts;
  if (!ReadLabels(a[1], &utts)) return 1;
  GlobalStats stats;
  for (size_t i = 0; i < utts.size(); i += static_cast<size_t>(*every))
    if (!AddGlobalStats(&stats, utts[i].audio.c_str()))
      fprintf(stderr, "init: %s cannot be read\n", utts[i].audio.c_str());
  // Single unreadable recordings are reported and passed over above; the step fails here when none
  // gave a frame, before a mean is taken over nothing.
  if (stats.count <= 0) {
    fprintf(stderr, "sunfall-trainer: no frames read\n");
    return 1;
  }
  std::vector<double> mean, var, floor;
  GlobalMeanVar(stats, &mean, &var);
  // One floor for each dimension: a global variance of 4 gives 0.04. Update hands these values on
  // from folder to folder, so they stay tied to the variance measured here, not to that of a later
  // pass.
  for (double v : var) floor.push_back(v * kVarFloorScale);
  std::vector<std::string> names(kStatePhones, kStatePhones + NUMPHONES);
  // The set must name the kind of features that the front end makes, so a configured TARGETKIND
  // replaces this default.
  char kind[MAXSTRLEN] = "MFCC_E_D_A";
  ConfigParam* cParm[MAXGLOBS];
  int n = GetConfig("HPARM", TRUE, cParm, MAXGLOBS);
  std::string target;
  if (n > 0 && LookupConfigString(cParm, n, "TARGETKIND", target)) snprintf(kind, sizeof kind, "%s", target.c_str());
  TrainSet set = FlatStartSet(names, kind, mean, var);
  if (!SaveDir(set, a[2], floor, true)) return 1;
  printf("init: %.0f frames, %zu dimensions, flat start of %zu models\n", stats.count, mean.size(), names.size());
  return 0;
}

// Gathers the statistics of one share and leaves the model set as it is. Utterances are dealt out
// by index: with 3 shards, shard 1 takes 1, 4, 7 and so on. The shares cover the list once without
// overlap, provided that each process is given the same labels file and shard count.
int Acc(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() != 6) return Usage();
  const auto shards = toolargs::integerWord(a[4], 1, INT_MAX);
  // The shard counts from 0 and is bounded by the shard count, so that is parsed first: 4 shards
  // allow 0 to 3. A bad count leaves `shard` empty as well, and the one test below covers both.
  const auto shard = shards ? toolargs::integerWord(a[3], 0, *shards - 1) : std::nullopt;
  if (!shard) return Usage();
  if (!StartWithConfig(a[0].c_str())) return 1;
  std::vector<LabelledUtterance> utts;
  if (!ReadLabels(a[2], &utts)) return 1;
  // One pass per weight, in the order of the weights.
  std::map<double, std::vector<const LabelledUtterance*>> byWeight;
  // The map holds pointers into `utts`, which must not grow or be moved from here on.
  for (size_t i = static_cast<size_t>(*shard); i < utts.size(); i += static_cast<size_t>(*shards))
    byWeight[utts[i].weight].push_back(&utts[i]);
  TrainAccs total;
  bool first = true;
  // ScaleTrainAccs multiplies whole accumulators, so utterances of different weight cannot share a
  // pass. With weights 1 and 2 there are two passes from the same set, and the second one's sums
  // are doubled before they are added.
  for (const auto& [weight, list] : byWeight) {
    TrainPass pass;
    if (StartTrainPass(&pass, In(a[1], "hmmdefs").c_str(), In(a[1], "hmmlist").c_str()) < SUCCESS) {
      fprintf(stderr, "sunfall-trainer: cannot load the model set in %s\n", a[1].c_str());
      return 1;
    }
    // The result is not tested, so an utterance that fails does not end the share.
    for (const LabelledUtterance* u : list) TrainPassUtterance(&pass, u->audio.c_str(), u->labels);
    TrainAccs accs;
    FinishTrainPass(&pass, &accs);
    // The exact comparison is enough: 1.0 is the default and what "1" parses to, and scaling by it
    // would change nothing.
    if (weight != 1.0) trainer::ScaleTrainAccs(&accs, weight);
    // The first result is taken over whole and gives `total` its layout; later ones are added to
    // it.
    if (first)
      total = std::move(accs);
    else if (AddTrainAccs(&total, accs) < SUCCESS)
      return 1;
    first = false;
  }
  // Still true when no weight had an utterance: 5 utterances dealt over 8 shards leave shards 5, 6
  // and 7 with none.
  if (first) {
    // An empty share still writes statistics the update can add.
    TrainSet set;
    if (!LoadDir(a[1], &set)) return 1;
    total = NewTrainAccs(set);
  }
  if (WriteTrainAccs(total, a[5].c_str()) < SUCCESS) return 1;
  return 0;
}

// Adds up the shares' files, re-estimates the set in memory, splits it if asked and saves it to
// OUT_DIR. The statistics must come from passes over the set in DIR, because they are added to
// accumulators laid out for that set.
int Update(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() < 3) return Usage();
  std::string dir = a[0], out = a[1];
  const auto split = toolargs::integerWord(args.value("-s").value_or("0"), 0, INT_MAX);
  if (!split) return Usage();
  const std::vector<std::string> accFiles(a.begin() + 2, a.end());
  if (!StartWithConfig(nullptr)) return 1;
  TrainSet set;
  if (!LoadDir(dir, &set)) return 1;
  TrainAccs accs = NewTrainAccs(set);
  for (const std::string& f : accFiles)
    if (AddTrainAccsFile(&accs, f.c_str()) < SUCCESS) {
      fprintf(stderr, "sunfall-trainer: cannot use the statistics %s\n", f.c_str());
      return 1;
    }
  TrainUpdateOptions options;
  // The floor is read from DIR and saved with the new set below, so that the next pass finds it in
  // its own folder.
  options.varFloor = ReadVector(In(dir, "varfloor"));
  TrainUpdateReport r = UpdateTrainSet(&set, accs, options);
  // Without frames the likelihood is printed as 0, which avoids a division by zero.
  printf("pass %s: %d utterances (%d failed), %lld frames, log-likelihood per frame %.4f; %d of %d Gaussians kept "
         "(low occupancy), %d variances floored\n",
         out.c_str(), accs.utterances, accs.failures, accs.frames, accs.frames ? accs.logProb / accs.frames : 0.0,
         r.lowOccupancy, r.gaussians, r.flooredValues);
  // Output to a pipe or file is buffered, so the report is flushed to come out ahead of an error
  // message below.
  fflush(stdout);
  // Returning here keeps a set estimated from nothing out of OUT_DIR.
  if (accs.utterances == 0) {
    fprintf(stderr, "sunfall-trainer: no utterance could be aligned\n");
    return 1;
  }
  // Splitting has to follow the update, since the statistics belong to the mixtures as they were
  // before it. Without -s the value is 0 and the mixtures stay as they are.
  if (*split > 0) SplitTrainMixtures(&set, static_cast<int>(*split));
  return SaveDir(set, out, options.varFloor, true) ? 0 : 1;
}

// Models the engine has no data for in this dictionary's accent start from
// their nearest neighbour.
void FillUnseen(TrainSet* set) {
  // Each pair is the model to replace and the one it is copied from. The copy does not depend on
  // how much data the first one had: whatever it held is lost.
  const char* pairs[][2] = {{"ea", "eh"}, {"ia", "ih"}, {"oh", "ao"}};
  for (auto& [to, from] : pairs) {
    int t = TrainModelIndex(*set, to), f = TrainModelIndex(*set, from);
    // A negative index means the set has no such model; the pair is then left alone.
    if (t < 0 || f < 0) continue;
    // The assignment copies the name too, which would leave two models called "eh" and no "ea", so
    // the old name is kept and put back.
    std::string name = set->models[static_cast<size_t>(t)].name;
    set->models[static_cast<size_t>(t)] = set->models[static_cast<size_t>(f)];
    set->models[static_cast<size_t>(t)].name = name;
  }
}

// Rewrites DIR's set in binary, read as the engine reads it: the engine
// loads a binary set several times faster than the text one, and reads the
// same numbers from it.
bool WriteBinarySet(const std::string& dir) {
  const std::string defs = In(dir, "hmmdefs"), list = In(dir, "hmmlist");
  MemoryHeap heap;
  CreateHeap(&heap, "binary set", MSTAK, 1, 0.0f, 100000, 800000);
  // The set lives in the heap it allocates from, so DeleteHeap frees everything at once and `hset`
  // must not be used after it. That is why the outcome is stored in `ok` first.
  auto* hset = static_cast<HMMSet*>(New(&heap, sizeof(HMMSet)));
  SetupHMMSet(hset, &heap, true);
  RegisterMMFFile(hset, defs.c_str());
  // The chain stops at the first failure, so nothing is saved over the folder's files unless the
  // set was built and loaded.
  const bool ok = MakeHMMSet(hset, list.c_str()) == SUCCESS && LoadHMMSet(hset, nullptr, nullptr, nullptr) == SUCCESS &&
                  SaveHMMSet(hset, dir.c_str(), nullptr, nullptr, true) == SUCCESS;
  DeleteHeap(&heap);
  if (!ok) fprintf(stderr, "sunfall-trainer: cannot write the set of %s in binary\n", dir.c_str());
  return ok;
}

// Fills the gaps, saves, reads the result back and converts it last, so that a set with an empty
// state slot does not reach the binary step. It is saved without the pause name and without a
// variance floor, which serve training.
int Finish(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() != 2) return Usage();
  if (!StartWithConfig(nullptr)) return 1;
  TrainSet set;
  if (!LoadDir(a[0], &set)) return 1;
  FillUnseen(&set);
  if (!SaveDir(set, a[1], {}, false)) return 1;
  int slots = 0;
  TrainSet check;
  // The check uses the files just written, not the set in memory, so that a fault in writing shows
  // up too.
  if (ReadTrainSet(In(a[1], "hmmdefs").c_str(), In(a[1], "hmmlist").c_str(), &check, &slots) < SUCCESS ||
      slots != STATEMACROCOUNT) {
    fprintf(stderr, "sunfall-trainer: the written set fills %d of %d state slots\n", slots, STATEMACROCOUNT);
    return 1;
  }
  if (!WriteBinarySet(a[1])) return 1;
  printf("finish: %zu models, all %d state slots filled, written in binary\n", check.models.size(), slots);
  return 0;
}

// Scores each recording against two texts with the same models. A line of PAIRS holds the audio,
// the right text and the wrong text; shorter lines are skipped.
int Compare(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() != 4) return Usage();
  if (!StartWithConfig(a[0].c_str())) return 1;
  trainer::Lexicon lex;
  std::string error;
  if (!lex.LoadBeep(a[2], &error)) return Failed(error);
  std::vector<std::string> lines;
  TrainPass pass;
  if (!ReadList(a[3], &lines) ||
      StartTrainPass(&pass, In(a[1], "hmmdefs").c_str(), In(a[1], "hmmlist").c_str(), 1e10, 0, 1e10) < SUCCESS)
    return 1;
  int wins = 0, total = 0;
  for (const std::string& line : lines) {
    std::vector<std::string> parts = Split(line, '\t');
    if (parts.size() < 3) continue;
    double ll[2] = {0, 0};
    bool ok = true;
    // Index 0 is the right text and 1 the wrong one. If either has no labels or cannot be aligned,
    // the whole line goes uncounted, so that neither text wins by default.
    for (int k = 0; k < 2 && ok; ++k) {
      std::vector<std::string> labels = trainer::TranscriptLabels(lex, parts[1 + k], "");
      ok = !labels.empty() && TrainPassUtterance(&pass, parts[0].c_str(), labels);
      // Read before the next text runs through the same pass. After a failure the value means
      // nothing, but the line is then skipped.
      ll[k] = pass.data.logProb;
    }
    if (!ok) continue;
    ++total;
    // The comparison is strict, so a tie counts against the right text.
    if (ll[0] > ll[1]) ++wins;
    printf("%s\t%.1f\t%.1f\t%s\n", parts[0].c_str(), ll[0], ll[1], ll[0] > ll[1] ? "right" : "WRONG");
  }
  // The pass gathered statistics along the way; they are taken out just to finish it, and dropped.
  TrainAccs unused;
  FinishTrainPass(&pass, &unused);
  // The status is 0 however few pairs were won, so a script that wants a limit has to read this
  // count.
  printf("compare: the right text scored higher in %d of %d\n", wins, total);
  return 0;
}

// Checks the folder and writes its manifest (each file's size and
// SHA-256), which the engine checks at start.
int Manifest(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() != 1) return Usage();
  std::string dir = a[0];
  // The folder name is passed on with a slash at its end: "models" becomes "models/". The test for
  // empty comes first because back() is undefined on an empty string.
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (const auto error = ModelFolderCheck::writeManifest(dir)) {
    fprintf(stderr, "sunfall-trainer: %s\n", error->c_str());
    return 1;
  }
  return 0;
}

// DIR is both source and target. The toolkit has to be started first, and a failed start leaves
// the folder untouched.
int Binary(const toolargs::CommandLine& args) {
  if (args.words().size() != 1) return Usage();
  return StartWithConfig(nullptr) && WriteBinarySet(args.words()[0].c_str()) ? 0 : 1;
}

int DataTables(const toolargs::CommandLine& args) {
  const std::vector<std::string>& a = args.words();
  if (a.size() != 4) return Usage();
  std::string summary;
  // The braces fill TrainingDataSources by position. Its fields are all strings, so reordering
  // them would swap the sources without a compile error.
  if (const auto error = trainer::WriteTrainingTables({a[0], a[1], a[2]}, a[3], &summary)) {
    fprintf(stderr, "sunfall-trainer: %s\n", error->c_str());
    return 1;
  }
  fputs(summary.c_str(), stdout);
  return 0;
}

}  // namespace

// Each command is listed with its function and the options it accepts, and the arguments from
// index 2 on are parsed by those options. An unknown command or a refused argument ends in Usage
// before any command runs, so a new command needs an entry here as well as its function.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  const std::map<std::string, std::pair<int (*)(const toolargs::CommandLine&), std::vector<toolargs::OptionSpec>>>
      commands = {
          {"lexicon", {Lexicon, {{.name = "-x", .takesValue = true, .repeats = true}}}},
          {"labels", {Labels, {}}},               {"init", {Init, {}}},
          {"acc", {Acc, {}}},                     {"update", {Update, {{"-s", true}}}},
          {"finish", {Finish, {}}},               {"compare", {Compare, {}}}, {"manifest", {Manifest, {}}},
          {"binary", {Binary, {}}},               {"data-tables", {DataTables, {}}},
      };
  const auto it = commands.find(cmd);
  if (it == commands.end()) return Usage();
  const auto args = toolargs::CommandLine::parse(argc, argv, 2, it->second.second);
  return args ? it->second.first(*args) : Usage();
}
