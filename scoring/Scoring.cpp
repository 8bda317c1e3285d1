/*
 * Forwards each call to the ScoreEngine that the Scorer builds from the model folder and owns.
 */
#include "scoring/Scoring.h"

#include "scoring/ScoreEngine.h"

Scorer::Scorer(const std::string& modelDir) : engine_(std::make_unique<ScoreEngine>(modelDir)) {}

// Defined here because unique_ptr needs the complete ScoreEngine to delete it.
Scorer::~Scorer() = default;

std::optional<std::string> Scorer::folderProblem() const { return engine_->folderProblem(); }

ScoreResult Scorer::score(ScoringRun& run, const std::string& wavPath, const std::string& text, int type) const {
  return engine_->score(run, wavPath, text, type, 0, "");
}

ScoreResult Scorer::score(ScoringRun& run, const Recording& recording, const std::string& text, int type) const {
  return engine_->score(run, recording, text, type, 0, "");
}
