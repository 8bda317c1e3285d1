// HTrain: embedded re-estimation of phone model sets (see HTrain.h).
#include "hmm/HTrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HParm.h"

namespace {

// Accumulator files start with this line; the shape follows it.
const char kAccsMagic[] = "SFTRAINACCS 1\n";

// Position of the name in kStatePhones, or -1 for a name that has no slot there.
int SlotPhone(const std::string& name) {
  for (int p = 0; p < NUMPHONES; ++p)
    if (name == kStatePhones[p]) return p;
  return -1;
}

void PutVector(FILE* f, const char* tag, const std::vector<double>& v) {
  fprintf(f, "%s %d\n", tag, static_cast<int>(v.size()));
  for (double x : v) fprintf(f, " %.8e", x);
  fprintf(f, "\n");
}

// Takes the first word of each line and skips blank lines. A list that cannot be opened gives no
// names, not an error.
std::vector<std::string> ReadListNames(const char* list) {
  std::vector<std::string> names;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    if (words >> w) names.push_back(w);
  }
  return names;
}

// Creates the heap and puts the set itself on it. On success the caller must delete the heap,
// which frees the set too; on failure it is already deleted and must not be deleted again.
HMMSet* LoadSetOnHeap(MemoryHeap* heap, const char* mmf, const char* list, StateMacroTable table) {
  CreateHeap(heap, "Train model heap", MSTAK, 1, 0.0f, 100000, 800000);
  auto* hset = static_cast<HMMSet*>(New(heap, sizeof(HMMSet)));
  std::memset(static_cast<void*>(hset), 0, sizeof(HMMSet));
  SetupHMMSet(hset, heap, true);
  RegisterMMFFile(hset, mmf);
  if (MakeHMMSet(hset, list) < SUCCESS || LoadHMMSet(hset, nullptr, nullptr, table) < SUCCESS) {
    DeleteHeap(heap);
    return nullptr;
  }
  return hset;
}

// Looks the name up without adding it to the name table; an unknown name or model gives null.
HMMDef* ModelOf(HMMSet* hset, const std::string& name) {
  LabId id = LookupLabId(name.c_str(), false);
  Macro* m = id != nullptr ? LookupMacro(hset, 'h', id) : nullptr;
  return m != nullptr ? static_cast<HMMDef*>(m->structure) : nullptr;
}

// The loaded models of the list, in list order, as plain numbers.
ReturnStatus SetFromHMMSet(HMMSet* hset, const std::vector<std::string>& names, TrainSet* set) {
  char kind[MAXSTRLEN];
  // From here on the caller's set is overwritten, so after a failure it may hold only part of the
  // models.
  set->parmKind = ParmKindToString(hset->parmKind, kind);
  set->vecSize = hset->vecSize;
  set->models.clear();
  if (hset->swidth[0] != 1 || (hset->hsKind != PLAINHS && hset->hsKind != SHAREDHS)) {
    RaiseError(7350, "ReadTrainSet: Only single-stream continuous sets can be trained");
    return FAIL;
  }
  for (const std::string& name : names) {
    HMMDef* hmm = ModelOf(hset, name);
    // Pause models are left out, so a model's position in the set can differ from its place in the
    // list.
    if (hmm != nullptr && hmm->numStates == 3) continue;  // a pause model
    if (hmm == nullptr || hmm->numStates != TRAINNODES) {
      RaiseError(7350, "ReadTrainSet: Model %s must have %d states", name.c_str(), TRAINNODES);
      return FAIL;
    }
    TrainModel model;
    model.name = name;
    for (int j = 0; j < TRAINSTATES; ++j) {
      // Emitting states start at 2, after the entry state, and streams and mixtures count from 1,
      // whereas the training set counts from 0.
      StreamEntry* se = &hmm->states[j + 2]->streams[1];
      for (int m = 1; m <= se->nMix; ++m) {
        MixPDF* mp = se->cpdf[m].pdf;
        if (mp->ckind != DIAGC && mp->ckind != INVDIAGC) {
          RaiseError(7350, "ReadTrainSet: Model %s has a covariance that is not diagonal", name.c_str());
          return FAIL;
        }
        TrainMixture mix;
        mix.weight = LinearMixWeight(hset, se->cpdf[m].weight);
        for (int k = 1; k <= VectorLength(mp->mean); ++k) {
          mix.mean.push_back(mp->mean[k]);
          double v = mp->cov.var[k];
          // Some sets store the inverse of the variance; the training set always holds the
          // variance itself.
          mix.var.push_back(mp->ckind == INVDIAGC ? 1.0 / v : v);
        }
        model.states[j].mixtures.push_back(std::move(mix));
      }
    }
    for (int i = 1; i <= TRAINNODES; ++i)
      for (int k = 1; k <= TRAINNODES; ++k) {
        float lp = hmm->transMat[i][k];
        // The matrix holds logarithms. Values down at LSMALL stand for an impossible transition
        // and become exactly 0.
        model.trans[i - 1][k - 1] = lp > LSMALL ? std::exp(static_cast<double>(lp)) : 0.0;
      }
    set->models.push_back(std::move(model));
  }
  return SUCCESS;
}

// Appends the bytes of the value as they lie in memory, so a statistics file can be read only
// where number layout and byte order are the same.
template <typename T>
void PutRaw(std::string* out, const T& v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// When too few bytes are left it changes neither the position nor the value.
template <typename T>
bool GetRaw(const std::string& in, size_t* at, T* v) {
  if (*at + sizeof *v > in.size()) return false;
  std::memcpy(v, in.data() + *at, sizeof *v);
  *at += sizeof *v;
  return true;
}

// Compares the numbers of models, mixtures and dimensions. Models are matched by position, not by
// name, so both sides must come from the same model order.
bool SameShape(const TrainAccs& a, const TrainAccs& b) {
  if (a.models.size() != b.models.size()) return false;
  for (size_t q = 0; q < a.models.size(); ++q)
    for (int j = 0; j < TRAINSTATES; ++j) {
      const auto& x = a.models[q].states[j].mixtures;
      const auto& y = b.models[q].states[j].mixtures;
      if (x.size() != y.size()) return false;
      for (size_t m = 0; m < x.size(); ++m)
        if (x[m].sum.size() != y[m].sum.size()) return false;
    }
  return true;
}

}  // namespace

// ===========================================================================
// Sets

TrainSet FlatStartSet(const std::vector<std::string>& names, const char* parmKind, const std::vector<double>& mean,
                      const std::vector<double>& var, double selfLoop) {
  // Every state of every model gets the same Gaussian, so the models start out alike apart from
  // their names.
  TrainSet set;
  set.parmKind = parmKind;
  set.vecSize = static_cast<int>(mean.size());
  for (const std::string& name : names) {
    TrainModel model;
    model.name = name;
    for (auto& st : model.states) {
      TrainMixture mix;
      mix.mean = mean;
      mix.var = var;
      st.mixtures.push_back(mix);
    }
    // Node 0 is the entry and leads only to the first emitting state. Each emitting state then
    // stays with selfLoop or moves one on: 0.6 gives 0.6 and 0.4.
    model.trans[0][1] = 1.0;
    for (int i = 1; i <= TRAINSTATES; ++i) {
      model.trans[i][i] = selfLoop;
      model.trans[i][i + 1] = 1.0 - selfLoop;
    }
    set.models.push_back(std::move(model));
  }
  return set;
}

// States 2 to 4 of a phone with a slot are named by their slot number, three to a phone: phone 4,
// state 3 gives 13. Other names are built from model and state. WriteTrainSet uses it for both the
// definition and the reference, so the two agree.
std::string TrainStateMacroName(const std::string& model, int state) {
  int p = SlotPhone(model);
  if (p >= 0 && state >= 2 && state <= 4) {
    char buf[64];
    return StateMacroNameOf(3 * p + state - 2, buf, sizeof buf);
  }
  return "ST_" + model + "_" + std::to_string(state) + "_1";
}

ReturnStatus WriteTrainSet(const TrainSet& set, const char* mmf, const char* list, const char* pauseModel) {
  // The pause model borrows the middle state of sil; without sil in the set it is left out of both
  // files.
  if (pauseModel != nullptr && TrainModelIndex(set, "sil") < 0) pauseModel = nullptr;
  FILE* f = fopen(mmf, "w");
  if (f == nullptr) {
    RaiseError(7311, "WriteTrainSet: Cannot create model file %s", mmf);
    return FAIL;
  }
  fprintf(f, "~o\n<STREAMINFO> 1 %d\n<VECSIZE> %d<NULLD><%s><DIAGC>\n", set.vecSize, set.vecSize, set.parmKind.c_str());
  // The states are written as macros ahead of the models, which refer to them by name.
  for (const TrainModel& model : set.models)
    for (int j = 0; j < TRAINSTATES; ++j) {
      fprintf(f, "~s \"%s\"\n", TrainStateMacroName(model.name, j + 2).c_str());
      const auto& mixes = model.states[j].mixtures;
      // A state with one Gaussian is written without a mixture count or weight.
      if (mixes.size() > 1) fprintf(f, "<NUMMIXES> %d\n", static_cast<int>(mixes.size()));
      for (size_t m = 0; m < mixes.size(); ++m) {
        if (mixes.size() > 1) fprintf(f, "<MIXTURE> %d %.6e\n", static_cast<int>(m + 1), mixes[m].weight);
        PutVector(f, "<MEAN>", mixes[m].mean);
        PutVector(f, "<VARIANCE>", mixes[m].var);
      }
    }
  for (const TrainModel& model : set.models) {
    fprintf(f, "~h \"%s\"\n<BEGINHMM>\n<NUMSTATES> %d\n", model.name.c_str(), TRAINNODES);
    for (int j = 0; j < TRAINSTATES; ++j)
      fprintf(f, "<STATE> %d\n~s \"%s\"\n", j + 2, TrainStateMacroName(model.name, j + 2).c_str());
    fprintf(f, "<TRANSP> %d\n", TRAINNODES);
    for (const auto& row : model.trans) {
      for (double p : row) fprintf(f, " %.6e", p);
      fprintf(f, "\n");
    }
    fprintf(f, "<ENDHMM>\n");
  }
  // The pause model has one emitting state, and its entry may jump straight to the exit with
  // probability 0.3, so a pause can take no frames at all.
  if (pauseModel != nullptr)
    fprintf(f,
            "~h \"%s\"\n<BEGINHMM>\n<NUMSTATES> 3\n<STATE> 2\n~s \"%s\"\n<TRANSP> 3\n"
            " 0.0 0.7 0.3\n 0.0 0.6 0.4\n 0.0 0.0 0.0\n<ENDHMM>\n",
            pauseModel, TrainStateMacroName("sil", 3).c_str());
  // Buffered output may fail only when the file is closed, so the list is opened only after a
  // clean close.
  bool ok = fclose(f) == 0;
  FILE* l = ok ? fopen(list, "w") : nullptr;
  if (l == nullptr) {
    RaiseError(7311, "WriteTrainSet: Cannot create model list %s", list);
    return FAIL;
  }
  for (const TrainModel& model : set.models) fprintf(l, "%s\n", model.name.c_str());
  if (pauseModel != nullptr) fprintf(l, "%s\n", pauseModel);
  if (fclose(l) != 0 || !ok) {
    RaiseError(7311, "WriteTrainSet: Cannot write %s", mmf);
    return FAIL;
  }
  return SUCCESS;
}

// Loads the set on a heap of its own, copies it into plain numbers and frees the heap, so nothing
// in the result points into the toolkit.
ReturnStatus ReadTrainSet(const char* mmf, const char* list, TrainSet* set, int* slotsFilled) {
  MemoryHeap heap;
  std::vector<StateInfo*> table(STATEMACROCOUNT, nullptr);
  HMMSet* hset = LoadSetOnHeap(&heap, mmf, list, table.data());
  if (hset == nullptr) {
    RaiseError(7350, "ReadTrainSet: Cannot load %s", mmf);
    return FAIL;
  }
  // Counts the table slots that loading filled. The entries point into the heap, so just their
  // number is handed out.
  if (slotsFilled != nullptr)
    *slotsFilled = static_cast<int>(std::count_if(table.begin(), table.end(), [](StateInfo* s) { return s; }));
  ReturnStatus r = SetFromHMMSet(hset, ReadListNames(list), set);
  DeleteHeap(&heap);
  return r;
}

// Gives the first model of that name, or -1; a linear search.
int TrainModelIndex(const TrainSet& set, const std::string& name) {
  for (size_t q = 0; q < set.models.size(); ++q)
    if (set.models[q].name == name) return static_cast<int>(q);
  return -1;
}

// Splits the heaviest mixture again and again until each state has the number asked for; states
// that already have enough, or have none, stay as they are. One mixture of weight 1 brought to
// three ends with the weights 0.25, 0.5 and 0.25.
void SplitTrainMixtures(TrainSet* set, int mixtures, double offset) {
  for (TrainModel& model : set->models)
    for (TrainState& st : model.states)
      while (static_cast<int>(st.mixtures.size()) < mixtures && !st.mixtures.empty()) {
        size_t h = 0;
        // The strict comparison makes the earliest of equal weights win, which keeps the result
        // repeatable.
        for (size_t m = 1; m < st.mixtures.size(); ++m)
          if (st.mixtures[m].weight > st.mixtures[h].weight) h = m;
        TrainMixture copy = st.mixtures[h];
        TrainMixture& heavy = st.mixtures[h];
        for (size_t k = 0; k < heavy.mean.size(); ++k) {
          // The halves move apart by offset standard deviations each way and keep the variance;
          // halving the weight leaves the state's total unchanged.
          double d = offset * std::sqrt(heavy.var[k]);
          heavy.mean[k] += d;
          copy.mean[k] -= d;
        }
        heavy.weight /= 2.0;
        copy.weight = heavy.weight;
        // Adding may move the vector's storage, after which the reference heavy is no longer
        // valid, so this comes last.
        st.mixtures.push_back(std::move(copy));
      }
}

// ===========================================================================
// Statistics

TrainAccs NewTrainAccs(const TrainSet& set) {
  // Builds zeroed sums with one entry for each mixture of the set, the shape that SameShape later
  // checks against.
  TrainAccs accs;
  for (const TrainModel& model : set.models) {
    ModelAcc ma;
    for (int j = 0; j < TRAINSTATES; ++j)
      for (const TrainMixture& mix : model.states[j].mixtures) {
        MixtureAcc a;
        a.sum.assign(mix.mean.size(), 0.0);
        a.sqr.assign(mix.mean.size(), 0.0);
        ma.states[j].mixtures.push_back(std::move(a));
      }
    accs.models.push_back(std::move(ma));
  }
  return accs;
}

// The statistics are plain sums, so the results of separate passes over the same set can be added
// together. On a mismatch the target is left untouched.
ReturnStatus AddTrainAccs(TrainAccs* a, const TrainAccs& b) {
  if (!SameShape(*a, b)) {
    RaiseError(7351, "AddTrainAccs: Statistics of different model sets");
    return FAIL;
  }
  for (size_t q = 0; q < a->models.size(); ++q) {
    ModelAcc& x = a->models[q];
    const ModelAcc& y = b.models[q];
    for (int j = 0; j < TRAINSTATES; ++j)
      for (size_t m = 0; m < x.states[j].mixtures.size(); ++m) {
        MixtureAcc& u = x.states[j].mixtures[m];
        const MixtureAcc& v = y.states[j].mixtures[m];
        u.occ += v.occ;
        for (size_t k = 0; k < u.sum.size(); ++k) {
          u.sum[k] += v.sum[k];
          u.sqr[k] += v.sqr[k];
        }
      }
    for (int i = 0; i < TRAINNODES; ++i)
      for (int k = 0; k < TRAINNODES; ++k) x.trans[i][k] += y.trans[i][k];
  }
  a->logProb += b.logProb;
  a->frames += b.frames;
  a->utterances += b.utterances;
  a->failures += b.failures;
  return SUCCESS;
}

ReturnStatus WriteTrainAccs(const TrainAccs& accs, const char* fname) {
  std::string out = kAccsMagic;
  PutRaw(&out, static_cast<int32_t>(accs.models.size()));
  // All the sizes go ahead of the numbers, so the reader can lay out its vectors before it fills
  // them.
  for (const ModelAcc& ma : accs.models)
    for (const StateAcc& st : ma.states) {
      PutRaw(&out, static_cast<int32_t>(st.mixtures.size()));
      for (const MixtureAcc& a : st.mixtures) PutRaw(&out, static_cast<int32_t>(a.sum.size()));
    }
  PutRaw(&out, accs.logProb);
  // Counts are written with fixed widths, and AddTrainAccsFile reads them back with the same types
  // in the same order; a change here needs the same change there.
  PutRaw(&out, static_cast<int64_t>(accs.frames));
  PutRaw(&out, static_cast<int32_t>(accs.utterances));
  PutRaw(&out, static_cast<int32_t>(accs.failures));
  for (const ModelAcc& ma : accs.models) {
    for (const StateAcc& st : ma.states)
      for (const MixtureAcc& a : st.mixtures) {
        PutRaw(&out, a.occ);
        for (double v : a.sum) PutRaw(&out, v);
        for (double v : a.sqr) PutRaw(&out, v);
      }
    for (const auto& row : ma.trans)
      for (double v : row) PutRaw(&out, v);
  }
  FILE* f = fopen(fname, "wb");
  if (f == nullptr || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
    RaiseError(7311, "WriteTrainAccs: Cannot write %s", fname);
    return FAIL;
  }
  return SUCCESS;
}

// Reads into statistics of its own and adds them only when the entire file has been accepted, so a
// damaged file leaves accs as it was.
ReturnStatus AddTrainAccsFile(TrainAccs* accs, const char* fname) {
  std::ifstream in(fname, std::ios::binary);
  if (!in) {
    RaiseError(7310, "AddTrainAccsFile: Cannot open %s", fname);
    return FAIL;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size of the array includes the terminating zero, which is not in the file.
  size_t at = sizeof kAccsMagic - 1;
  if (data.compare(0, at, kAccsMagic) != 0) {
    RaiseError(7313, "AddTrainAccsFile: %s is not a statistics file", fname);
    return FAIL;
  }
  TrainAccs read;
  int32_t models = 0;
  // The limits on the counts keep a damaged number from asking for a huge amount of storage.
  bool ok = GetRaw(data, &at, &models) && models >= 0 && models < 100000;
  read.models.resize(ok ? static_cast<size_t>(models) : 0);
  for (ModelAcc& ma : read.models)
    for (StateAcc& st : ma.states) {
      int32_t n = 0;
      // Once a read fails, ok stays false: the remaining counts become 0 and the remaining reads
      // are skipped, so one test at the end is enough.
      ok = ok && GetRaw(data, &at, &n) && n >= 0 && n < 100000;
      st.mixtures.resize(ok ? static_cast<size_t>(n) : 0);
      for (MixtureAcc& a : st.mixtures) {
        int32_t dims = 0;
        ok = ok && GetRaw(data, &at, &dims) && dims >= 0 && dims < 10000;
        a.sum.assign(ok ? static_cast<size_t>(dims) : 0, 0.0);
        a.sqr.assign(a.sum.size(), 0.0);
      }
    }
  int64_t frames = 0;
  int32_t utts = 0, fails = 0;
  ok = ok && GetRaw(data, &at, &read.logProb) && GetRaw(data, &at, &frames) && GetRaw(data, &at, &utts) &&
       GetRaw(data, &at, &fails);
  read.frames = frames;
  read.utterances = utts;
  read.failures = fails;
  for (ModelAcc& ma : read.models) {
    for (StateAcc& st : ma.states)
      for (MixtureAcc& a : st.mixtures) {
        ok = ok && GetRaw(data, &at, &a.occ);
        for (double& v : a.sum) ok = ok && GetRaw(data, &at, &v);
        for (double& v : a.sqr) ok = ok && GetRaw(data, &at, &v);
      }
    for (auto& row : ma.trans)
      for (double& v : row) ok = ok && GetRaw(data, &at, &v);
  }
  // Bytes left over count as damage just like missing ones.
  if (!ok || at != data.size()) {
    RaiseError(7313, "AddTrainAccsFile: %s is cut short or damaged", fname);
    return FAIL;
  }
  return AddTrainAccs(accs, read);
}

// Re-estimates the set in place from its statistics. If the shapes differ, nothing is changed and
// the report comes back with its initial values.
TrainUpdateReport UpdateTrainSet(TrainSet* set, const TrainAccs& accs, const TrainUpdateOptions& options) {
  TrainUpdateReport report;
  TrainAccs shape = NewTrainAccs(*set);
  if (!SameShape(shape, accs)) {
    RaiseError(7351, "UpdateTrainSet: Statistics do not belong to this set");
    return report;
  }
  const std::vector<double>& floor = options.varFloor;
  for (size_t q = 0; q < set->models.size(); ++q) {
    TrainModel& model = set->models[q];
    const ModelAcc& ma = accs.models[q];
    for (int j = 0; j < TRAINSTATES; ++j) {
      auto& mixes = model.states[j].mixtures;
      const auto& acc = ma.states[j].mixtures;
      double stateOcc = 0.0;
      for (const MixtureAcc& a : acc) stateOcc += a.occ;
      for (size_t m = 0; m < mixes.size(); ++m) {
        TrainMixture& mix = mixes[m];
        const MixtureAcc& a = acc[m];
        ++report.gaussians;
        // A Gaussian with too little data keeps its mean and variance, though the floor below
        // still applies to it.
        if (a.occ < options.minOccupancy) {
          ++report.lowOccupancy;
        } else {
          for (size_t k = 0; k < mix.mean.size(); ++k) {
            double mu = a.sum[k] / a.occ;
            double centre = options.means ? mu : mix.mean[k];
            // Mean squared distance from the centre in use. Values 1 and 3 give occ 2, sum 4 and
            // sqr 10: about the new mean 2 the variance is 5 - 8 + 4 = 1, but about a kept mean of
            // 1 it is 5 - 4 + 1 = 2.
            if (options.variances) mix.var[k] = a.sqr[k] / a.occ - 2.0 * centre * mu + centre * centre;
            if (options.means) mix.mean[k] = mu;
          }
        }
        // A floor vector that is empty or shorter than the variance leaves the remaining
        // dimensions without a floor.
        for (size_t k = 0; k < mix.var.size() && k < floor.size(); ++k)
          if (mix.var[k] < floor[k]) {
            mix.var[k] = floor[k];
            ++report.flooredValues;
          }
      }
      if (options.weights && stateOcc > 0.0) {
        double total = 0.0;
        for (size_t m = 0; m < mixes.size(); ++m) {
          // Raising small weights pushes the total above 1, so all are divided by it. Occupancies
          // 99 and 1 with a minimum of 0.05 give 0.99 and 0.05, then about 0.952 and 0.048.
          mixes[m].weight = std::max(acc[m].occ / stateOcc, options.minWeight);
          total += mixes[m].weight;
        }
        for (TrainMixture& mix : mixes) mix.weight /= total;
      }
    }
    // Models without data are counted from the transition rows, so unseenModels stays at its start
    // value when transitions are not updated.
    if (!options.transitions) continue;
    bool seen = false;
    // The last node is the exit and has no way out, so its row is left alone. A row with too few
    // counts also keeps its old probabilities.
    for (int i = 0; i < TRAINNODES - 1; ++i) {
      double row = 0.0;
      for (int k = 0; k < TRAINNODES; ++k) row += ma.trans[i][k];
      if (row < options.minOccupancy) continue;
      seen = true;
      for (int k = 0; k < TRAINNODES; ++k) model.trans[i][k] = ma.trans[i][k] / row;
    }
    if (!seen) ++report.unseenModels;
  }
  return report;
}

// Adds the frames of one file to the running sums. Returns 1, or 0 when the file cannot be opened
// or its vector size differs from that of the earlier files; the sums then stay unchanged.
int AddGlobalStats(GlobalStats* stats, const char* dataFile) {
  MemoryHeap heap;
  CreateHeap(&heap, "Global stats heap", MSTAK, 1, 0.5f, 10000, 100000);
  ParmBuf pbuf = OpenBuffer(&heap, dataFile, 50, UNDEFF, -1, -1);
  if (pbuf == nullptr) {
    DeleteHeap(&heap);
    return 0;
  }
  ParmBufferInfo info;
  FetchBufferInfo(pbuf, &info);
  short swidth[SMAX];
  Boolean eSep = FALSE;
  ZeroStreamWidths(1, swidth);
  SetStreamWidths(info.tgtPK, info.tgtVecSize, swidth, &eSep);
  Observation obs = MakeObservation(&heap, swidth, info.tgtPK, FALSE, eSep);
  int n = swidth[1];
  // The first file sets the vector size for all that follow.
  if (stats->sum.empty()) {
    stats->sum.assign(static_cast<size_t>(n), 0.0);
    stats->sqr.assign(static_cast<size_t>(n), 0.0);
  }
  int ok = static_cast<int>(stats->sum.size()) == n ? 1 : 0;
  StartBuffer(pbuf);
  while (ok && BufferState(pbuf) != PB_CLEARED && NextBufferObservation(pbuf, &obs)) {
    for (int k = 1; k <= n; ++k) {
      double x = obs.streams[1][k];
      stats->sum[static_cast<size_t>(k - 1)] += x;
      stats->sqr[static_cast<size_t>(k - 1)] += x * x;
    }
    stats->count += 1.0;
  }
  // The buffer was opened on this heap, so it is closed before the heap goes.
  CloseBuffer(pbuf);
  DeleteHeap(&heap);
  return ok;
}

void GlobalMeanVar(const GlobalStats& stats, std::vector<double>* mean, std::vector<double>* var) {
  mean->assign(stats.sum.size(), 0.0);
  // With no frames counted the result is mean 0 and variance 1.
  var->assign(stats.sum.size(), 1.0);
  if (stats.count <= 0.0) return;
  // Rounding can take the difference of squares to 0 or below for a constant dimension; the lower
  // limit of 1.0e-6 keeps each variance positive.
  for (size_t k = 0; k < stats.sum.size(); ++k) {
    (*mean)[k] = stats.sum[k] / stats.count;
    (*var)[k] = std::max(stats.sqr[k] / stats.count - (*mean)[k] * (*mean)[k], 1.0e-6);
  }
}

// ===========================================================================
// A pass

ReturnStatus StartTrainPass(TrainPass* pass, const char* mmf, const char* list, double beamStart, double beamStep,
                            double beamLimit) {
  // A pass keeps the models on one heap and the statistics on another until FinishTrainPass
  // deletes both. A failed start leaves neither behind.
  pass->hset = LoadSetOnHeap(&pass->modelHeap, mmf, list, nullptr);
  if (pass->hset == nullptr) {
    RaiseError(7350, "StartTrainPass: Cannot load %s", mmf);
    return FAIL;
  }
  HMMSet* hset = pass->hset;
  if (SetFromHMMSet(hset, ReadListNames(list), &pass->shape) < SUCCESS) {
    DeleteHeap(&pass->modelHeap);
    pass->hset = nullptr;
    return FAIL;
  }
  CreateHeap(&pass->accHeap, "Train acc heap", MSTAK, 1, 1.0f, 100000, 10000000);
  // Mean and variance statistics on every Gaussian.
  for (const TrainModel& model : pass->shape.models) {
    HMMDef* hmm = ModelOf(hset, model.name);
    for (int j = 2; j <= TRAINSTATES + 1; ++j) {
      StreamEntry* se = &hmm->states[j]->streams[1];
      for (int m = 1; m <= se->nMix; ++m) {
        MixPDF* mp = se->cpdf[m].pdf;
        // Models can share a Gaussian. A hook already in place means its counters exist, and a
        // second set would replace them.
        if (GetSharedHook(mp->mean) != nullptr) continue;
        auto* ma = static_cast<MuAcc*>(New(&pass->accHeap, sizeof(MuAcc)));
        auto* va = static_cast<VaAcc*>(New(&pass->accHeap, sizeof(VaAcc)));
        ma->occ = 0.0f;
        ma->mu = CreateVector(&pass->accHeap, VectorLength(mp->mean));
        ClearVector(ma->mu);
        va->occ = 0.0f;
        va->diag = CreateVector(&pass->accHeap, VectorLength(mp->mean));
        ClearVector(va->diag);
        va->full = nullptr;
        // The hooks tie the counters to the model's own vectors, which is how FinishTrainPass
        // finds them again.
        SetSharedHook(mp->mean, ma);
        SetSharedHook(mp->cov.var, va);
      }
    }
  }
  pass->setup = PassSetup();
  InitialiseForwardBackward(&pass->setup, &pass->accHeap, hset, UPMEANS | UPVARS | UPMIXES | UPTRANS, beamStart,
                            beamStep, beamLimit, 10.0f);
  pass->data = UtteranceData();
  InitUtteranceData(&pass->data, 0);
  short swidth[SMAX];
  for (int s = 0; s < SMAX; ++s) swidth[s] = hset->swidth[s];
  Boolean eSep = FALSE;
  SetStreamWidths(hset->parmKind, hset->vecSize, swidth, &eSep);
  // One observation on the pass's heap serves every utterance of the pass.
  pass->data.observation = MakeObservation(&pass->accHeap, swidth, hset->parmKind, FALSE, eSep);
  pass->data.streamCount = swidth[0];
  pass->accs = NewTrainAccs(pass->shape);
  pass->started = true;
  return SUCCESS;
}

// Aligns one data file with its label sequence and adds to the counts. Returns 1 when the
// utterance was used, otherwise 0; a pass that was not started returns 0 and counts nothing.
int TrainPassUtterance(TrainPass* pass, const char* dataFile, const std::vector<std::string>& labels) {
  if (!pass->started) return 0;
  UtteranceData* data = &pass->data;
  int flagBefore = toolkitErrorFlag;
  // Gives back what the previous utterance stored here, so memory does not grow with the number of
  // utterances.
  ResetHeap(&data->dataStore);
  data->buffer = OpenBuffer(&data->dataStore, dataFile, 50, UNDEFF, -1, -1);
  int ok = 0;
  if (data->buffer != nullptr) {
    ParmBufferInfo info;
    FetchBufferInfo(data->buffer, &info);
    if (info.tgtPK != pass->hset->parmKind) {
      char b1[MAXSTRLEN], b2[MAXSTRLEN];
      RaiseError(-7350, "TrainPassUtterance: %s has features %s, the set %s", dataFile, ParmKindToString(info.tgtPK, b1),
                 ParmKindToString(pass->hset->parmKind, b2));
    } else {
      // The frames are read back as a table; a buffer that has not stopped
      // yet is read through once to count them.
      int frames = info.tabLen;
      if (frames < 0) {
        frames = 0;
        StartBuffer(data->buffer);
        while (BufferState(data->buffer) != PB_CLEARED && NextBufferObservation(data->buffer, &data->observation))
          ++frames;
      }
      ResetHeap(&data->transStore);
      data->transcription = NewTranscription(&data->transStore);
      LabelList* ll = NewLabelList(&data->transStore, 0);
      for (const std::string& name : labels) {
        Label* l = NewLabel(&data->transStore, 0);
        // A label name not yet known is added to the name table.
        l->name = LookupLabId(name.c_str(), true);
        // Links the label in just ahead of the tail, which is only an end marker, so the list
        // keeps the order of the labels.
        l->prev = ll->tail->prev;
        l->next = ll->tail;
        ll->tail->prev->next = l;
        ll->tail->prev = l;
      }
      AppendLabelList(data->transcription, ll);
      data->labelCount = static_cast<int>(labels.size());
      data->frameCount = frames;
      // An utterance without frames or labels is not aligned and counts as a failure.
      if (frames > 0 && !labels.empty() && ForwardBackwardUtterance(&pass->setup, data, dataFile)) {
        ok = 1;
        pass->accs.logProb += data->logProb;
        pass->accs.frames += frames;
      }
    }
    CloseBuffer(data->buffer);
    data->buffer = nullptr;
  }
  if (ok)
    ++pass->accs.utterances;
  else
    ++pass->accs.failures;
  // One utterance that cannot be used does not spoil the others.
  toolkitErrorFlag = flagBefore;
  return ok;
}

// Collects the counters into accs, then frees all that the pass holds. A second call does nothing,
// because started is false by then.
void FinishTrainPass(TrainPass* pass, TrainAccs* accs) {
  if (!pass->started) return;
  HMMSet* hset = pass->hset;
  for (size_t q = 0; q < pass->shape.models.size(); ++q) {
    HMMDef* hmm = ModelOf(hset, pass->shape.models[q].name);
    ModelAcc& out = pass->accs.models[q];
    for (int j = 0; j < TRAINSTATES; ++j) {
      StreamEntry* se = &hmm->states[j + 2]->streams[1];
      for (int m = 1; m <= se->nMix; ++m) {
        MixPDF* mp = se->cpdf[m].pdf;
        auto* ma = static_cast<MuAcc*>(GetSharedHook(mp->mean));
        auto* va = static_cast<VaAcc*>(GetSharedHook(mp->cov.var));
        MixtureAcc& a = out.states[j].mixtures[static_cast<size_t>(m - 1)];
        // A Gaussian without counters leaves its sums at 0.
        if (ma == nullptr || va == nullptr) continue;
        // The pass gathered deviations from the mean it aligned with.
        double g = ma->occ;
        a.occ += g;
        for (int k = 1; k <= VectorLength(mp->mean); ++k) {
          // Turns sums of deviations from the old mean m0 into sums of the values. With m0 = 10
          // and values 11 and 13, g is 2, d1 is 4 and d2 is 10, which gives 24 and 10 + 80 + 200 =
          // 290, the sum of 121 and 169.
          double m0 = mp->mean[k], d1 = ma->mu[k], d2 = va->diag[k];
          a.sum[static_cast<size_t>(k - 1)] += d1 + g * m0;
          a.sqr[static_cast<size_t>(k - 1)] += d2 + 2.0 * m0 * d1 + g * m0 * m0;
        }
      }
    }
    // A matrix that carries no counter leaves the model's transition counts at 0.
    if (auto* ta = static_cast<TrAcc*>(GetSharedHook(hmm->transMat)))
      for (int i = 1; i <= TRAINNODES; ++i)
        for (int k = 1; k <= TRAINNODES; ++k) out.trans[i - 1][k - 1] += ta->tran[i][k];
  }
  *accs = std::move(pass->accs);
  pass->accs = TrainAccs();
  // Everything read through the hooks has been copied by now; after these deletions the hooks, the
  // observation and the model set are gone.
  if (pass->setup.work != nullptr) DeleteHeap(&pass->setup.work->heap);
  pass->setup.work = nullptr;
  DeleteHeap(&pass->data.transStore);
  DeleteHeap(&pass->data.dataStore);
  DeleteHeap(&pass->accHeap);
  DeleteHeap(&pass->modelHeap);
  pass->hset = nullptr;
  pass->started = false;
}
