#pragma once
// Judges the length of every aligned phone against a log-normal model of
// that phone's duration.
#include <map>
#include <string>

#include "scoring/GaussModel.h"
#include "scoring/ScorerBase.h"

class SegDurationScorer : public ScorerBase {
 public:
  void load() override;
  // segduration.geo, .ari, .geopos, .aripos, .hampos, .harm.
  std::vector<ScoreInfo> score(const std::vector<FAInfo>& segments, WordErrorMap& errors,
                               int divisor) const override;
  const std::map<std::string, GaussModel>& models() const { return models_; }

 private:
  void loadModels();
  std::map<std::string, GaussModel> models_;
};
