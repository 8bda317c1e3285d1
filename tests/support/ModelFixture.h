// Generator of a complete 44-phone model set for tests, benchmarks and the
// bundled model folder (tools/modelgen).
//
// What it writes into a folder:
//   hmmdefs  one model definition file (text) holding
//            - the global options: one stream of 39 values, MFCC_E_D_A,
//              diagonal covariances, no durations;
//            - one shared transition matrix "trans5" (5 states, entry to
//              state 2, each emitting state stays with 0.6 and moves on with
//              0.4);
//            - the 132 state macros "ST_<phone>_<state>_<n>" that the
//              recogniser's per-phone table names (states 2, 3 and 4 of each
//              of the 44 phones; 16 names end in a number other than 1);
//            - 44 models, one per phone, named after the phone, each with 5
//              states whose emitting states refer to the state macros.
//   hmmlist  the model list: one phone name a line, in table order.
//
// Acoustic layout (so tests can synthesise frames that align to chosen
// phones): every component has variance 1.0 in every dimension, and the mean
// of phone p (0-based index in the phone table, "aa" = 0 ... "zh" = 43) in
// emitting state s (2, 3, 4) is, over the 39 dimensions:
//   dims 1-6    the phone code q = p + 1 in 6 bits: +5 where bit (d-1) of q is
//               set, -5 where it is clear;
//   dims 7-12   dims 1-6 repeated, so two phones differ by at least 10 in two
//               dimensions (a squared distance of 200 or more);
//   dim 13      the state: -4 for state 2, 0 for state 3, +4 for state 4;
//   dims 14-39  0 (delta and acceleration coefficients).
// With more than one component per state, component m (1-based) adds
// 0.5 * (m - 1) to dim 14 and all components weigh 1/M.
#pragma once

#include <string>
#include <vector>

namespace modelfixture {

constexpr int kVecSize = 39;
constexpr int kNumStates = 5;

struct ModelSetOptions {
  int mixtures = 1;            // components per emitting state
  std::string omitStateMacro;  // name of a state macro to leave out, if any
};

// Phone names in table order, and the index of a phone (-1 when unknown).
const std::vector<std::string>& PhoneNames();
int PhoneIndex(const std::string& phone);

// Name of the state macro of slot k (phone k / 3, state 2 + k mod 3).
std::string StateMacroName(int slot);

// Mean of component 1 of phone p in emitting state s (2..4): 39 values.
std::vector<float> PhoneStateMean(int phone, int state);

// The texts of the two files.
std::string ModelDefinitionText(const ModelSetOptions& options = {});
std::string ModelListText();

// Writes "hmmdefs" and "hmmlist" into folder (created when missing). Returns
// false when a file cannot be written.
bool WriteModelSet(const std::string& folder, const ModelSetOptions& options = {});

}  // namespace modelfixture
