// Training module: embedded Baum-Welch re-estimation of a set of
// left-to-right phone models with diagonal Gaussian mixtures.
//
// The set being trained is held as plain numbers (TrainSet) and written as a
// model definition file that the model module reads back for every pass, so
// what a pass aligns with is exactly what the aligner will later load. A pass
// runs the forward-backward module over its share of the utterances and
// gathers the statistics (TrainAccs); the statistics of several passes over
// different shares (each in its own process) are written to files and added
// together before the update, which is therefore the same however the data
// was split.
#pragma once

#include <string>
#include <vector>

#include "hmm/HFB.h"
#include "hmm/HModel.h"
#include "hmm/HShell.h"

// Emitting states of every trained model (states 2 to 4 of 5).
constexpr int TRAINSTATES = 3;
constexpr int TRAINNODES = TRAINSTATES + 2;

struct TrainMixture {
  double weight = 1.0;
  std::vector<double> mean;
  std::vector<double> var;
};

struct TrainState {
  std::vector<TrainMixture> mixtures;
};

// trans[i][j]: probability of moving from state i + 1 to state j + 1.
struct TrainModel {
  std::string name;
  TrainState states[TRAINSTATES];
  double trans[TRAINNODES][TRAINNODES] = {};
};

struct TrainSet {
  std::string parmKind = "MFCC_E_D_A";
  int vecSize = 0;
  std::vector<TrainModel> models;
};

// Sufficient statistics of one Gaussian: occupancy, sum and sum of squares of
// the frames weighted by their occupancy.
struct MixtureAcc {
  double occ = 0.0;
  std::vector<double> sum;
  std::vector<double> sqr;
};

struct StateAcc {
  std::vector<MixtureAcc> mixtures;
};

// trans[i][j]: expected count of moves from state i + 1 to state j + 1.
struct ModelAcc {
  StateAcc states[TRAINSTATES];
  double trans[TRAINNODES][TRAINNODES] = {};
};

struct TrainAccs {
  std::vector<ModelAcc> models;  // in the order of the set's models
  double logProb = 0.0;          // total over the utterances that passed
  long long frames = 0;          // frames of the utterances that passed
  int utterances = 0;
  int failures = 0;  // utterances that could not be aligned to their labels
};

// Mean and variance of every feature dimension over many frames.
struct GlobalStats {
  double count = 0.0;
  std::vector<double> sum;
  std::vector<double> sqr;
};

struct TrainUpdateOptions {
  // Per-dimension floor of every variance (empty: none).
  std::vector<double> varFloor;
  // A Gaussian seen for fewer frames keeps its mean and variance.
  double minOccupancy = 3.0;
  // Mixture weights are kept at least this large.
  double minWeight = 1.0e-3;
  bool means = true;
  bool variances = true;
  bool weights = true;
  bool transitions = true;
};

struct TrainUpdateReport {
  int gaussians = 0;
  int lowOccupancy = 0;     // Gaussians kept as they were
  int flooredValues = 0;    // variance values raised to the floor
  int unseenModels = 0;     // models whose transitions kept their values
};

// ---------------------------------------------------------------------------
// Sets

// One model per name, every state a single Gaussian with the given mean and
// variance, self loops of `selfLoop` and the rest to the next state.
TrainSet FlatStartSet(const std::vector<std::string>& names, const char* parmKind, const std::vector<double>& mean,
                      const std::vector<double>& var, double selfLoop = 0.6);

// The ~s macro name of a model's state (2..4): the engine's name for the
// phones of its state table, "ST_<name>_<state>_1" for any other model.
std::string TrainStateMacroName(const std::string& model, int state);

// Writes the model definitions (one ~s macro per state, transitions inline)
// and the model list. With `pauseModel` the file and the list also get a
// one-state model of that name that may be skipped, sharing the centre state
// of "sil": placed between words it takes the pauses speakers make there.
ReturnStatus WriteTrainSet(const TrainSet& set, const char* mmf, const char* list, const char* pauseModel = nullptr);

// Reads a set back through the model module; every model must have 3
// emitting states (one-state pause models are left out of the set) with one stream of diagonal Gaussians. `slotsFilled`, when
// given, receives how many of the engine's state slots LoadHMMSet filled.
ReturnStatus ReadTrainSet(const char* mmf, const char* list, TrainSet* set, int* slotsFilled = nullptr);

// Index of a model of the set by name, -1 when absent.
int TrainModelIndex(const TrainSet& set, const std::string& name);

// Splits the heaviest Gaussian of each state, again and again, until every
// state has `mixtures` of them (states that already have as many are left
// alone). The two halves share the weight and move apart by `offset`
// standard deviations.
void SplitTrainMixtures(TrainSet* set, int mixtures, double offset = 0.2);

// ---------------------------------------------------------------------------
// Statistics

// Zeroed statistics shaped like the set.
TrainAccs NewTrainAccs(const TrainSet& set);
// Adds b into a; FAIL when their shapes differ.
ReturnStatus AddTrainAccs(TrainAccs* a, const TrainAccs& b);
ReturnStatus WriteTrainAccs(const TrainAccs& accs, const char* fname);
// Reads a file written by WriteTrainAccs and adds it into accs.
ReturnStatus AddTrainAccsFile(TrainAccs* accs, const char* fname);

// The M-step: new means, variances, weights and transitions from the
// statistics.
TrainUpdateReport UpdateTrainSet(TrainSet* set, const TrainAccs& accs, const TrainUpdateOptions& options);

// Adds every frame of a data file (after the configured front end) into the
// statistics; 0 when the file cannot be read.
int AddGlobalStats(GlobalStats* stats, const char* dataFile);
void GlobalMeanVar(const GlobalStats& stats, std::vector<double>* mean, std::vector<double>* var);

// ---------------------------------------------------------------------------
// A pass

struct TrainPass {
  MemoryHeap modelHeap;
  MemoryHeap accHeap;
  HMMSet* hset = nullptr;
  PassSetup setup;
  UtteranceData data;
  TrainSet shape;  // the set as loaded, for the order of the statistics
  TrainAccs accs;
  bool started = false;
};

// Loads the set and prepares a pass over it; beam values as for the
// forward-backward module (start, step on failure, limit).
ReturnStatus StartTrainPass(TrainPass* pass, const char* mmf, const char* list, double beamStart = 300.0,
                            double beamStep = 300.0, double beamLimit = 1500.0);
// One utterance: its data file and its model labels in order. 1 when it was
// aligned and its statistics added, 0 when it was left out.
int TrainPassUtterance(TrainPass* pass, const char* dataFile, const std::vector<std::string>& labels);
// Ends the pass: the statistics go to *accs and the pass's heaps are freed.
void FinishTrainPass(TrainPass* pass, TrainAccs* accs);
