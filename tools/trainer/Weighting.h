// Utterances that count for more or less than one: a pass gathers the
// statistics of each weight apart, and each share is scaled by its weight
// before the shares are added, as if every utterance had been seen that
// many times.
#pragma once

#include "hmm/HTrain.h"

namespace trainer {

// Scales what the update estimates from (occupancies, sums, squares and
// transition counts); the likelihood and the counts of frames and
// utterances stay as they were, for the pass's report.
void ScaleTrainAccs(TrainAccs* accs, double weight);

}  // namespace trainer
