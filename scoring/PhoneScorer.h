#pragma once
// Judges every aligned phone with a small net of its own: the net sees the
// segment's length and the per-frame scores of all 44 model phones and
// answers >= 0 for a phone said well.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "scoring/FannNet.h"
#include "scoring/PhoneNets.h"
#include "scoring/ScorerBase.h"

// A phone net's input for one segment: its length in frames, then the 44
// phone scores per frame. Training builds its samples with the same call.
std::vector<float> phoneNetInput(const FAInfo& segment);

class PhoneScorer : public ScorerBase {
 public:
  PhoneScorer() = default;
  // A scorer whose load() takes these nets rather than reading the folder's.
  explicit PhoneScorer(PhoneNets nets) : nets_(std::move(nets)), netsGiven_(true) {}
  void load() override;
  // phone.correct, phone.all, phone.weighted.
  std::vector<ScoreInfo> score(const std::vector<FAInfo>& segments, WordErrorMap& errors,
                               int divisor) const override;
  // The output of the segment's phone net (>= 0 for a phone said well), or
  // nothing when the phone has no net.
  std::optional<double> netOutput(const FAInfo& segment) const;
  size_t netCount() const { return nets_.count(); }
  size_t weightCount() const { return weights_.size(); }

 private:
  void loadWeights();
  std::map<std::string, double> weights_;
  PhoneNets nets_;
  bool netsGiven_ = false;
};
