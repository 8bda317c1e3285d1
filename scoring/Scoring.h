#pragma once
// The scoring engine as the app and the command use it: a Scorer loaded from
// a model folder scores a recording (its path, or the Recording read from
// it) against its reference text in a ScoringRun (the scoring's own working
// folder) and answers with a ScoreResult, whose JSON is the engine's
// interface to the outside.
#include <memory>
#include <optional>
#include <string>

#include "scoring/RecordingSamples.h"
#include "scoring/ScoreConsts.h"  // the model folder's layout (kHmmConfDir and its files)
#include "scoring/ScoreResult.h"
#include "scoring/ScoringRun.h"

class ScoreEngine;

class Scorer {
 public:
  // Loads the model folder's models; folderProblem says what keeps them
  // from scoring.
  explicit Scorer(const std::string& modelDir);
  ~Scorer();
  Scorer(const Scorer&) = delete;
  Scorer& operator=(const Scorer&) = delete;

  // What is wrong with the model folder, naming the file; nothing when it
  // scores. Every scoring answers with it as the error.
  std::optional<std::string> folderProblem() const;
  // Scores one recording (type 0 read-aloud, 1 words with their phonetics,
  // 2 sentence order, 3 none); a recording of another sample rate than the
  // models' is answered with an error result saying both.
  ScoreResult score(ScoringRun& run, const std::string& wavPath, const std::string& text, int type) const;
  // The same of a recording read already (Recording::read, which a caller
  // that checks the file itself reads it with): nothing reads it again.
  ScoreResult score(ScoringRun& run, const Recording& recording, const std::string& text, int type) const;
  // The engine itself, for the tools that reach into its steps.
  const ScoreEngine& engine() const { return *engine_; }

 private:
  std::unique_ptr<ScoreEngine> engine_;
};
