/*
 * Multiplies one share's statistics in place so that it can then be added to others; by weight 2,
 * an occupancy of 3.5 becomes 7.
 */
#include "tools/trainer/Weighting.h"

namespace trainer {

void ScaleTrainAccs(TrainAccs* accs, double weight) {
  for (ModelAcc& model : accs->models) {
    for (StateAcc& state : model.states)
      for (MixtureAcc& mix : state.mixtures) {
        mix.occ *= weight;
        for (double& v : mix.sum) v *= weight;
        for (double& v : mix.sqr) v *= weight;
      }
    for (auto& row : model.trans)
      for (double& v : row) v *= weight;
  }
}

}  // namespace trainer
