#include "scoring/ScoringRun.h"

#include "scoring/ScoreConsts.h"

ScoringRun::ScoringRun(const std::string& workFolder) : workFolder_(withTrailingSlash(workFolder)) {}

ScoringRun ScoringRun::inModelFolder(const std::string& modelDir) {
  return ScoringRun(withTrailingSlash(modelDir) + std::string(kWorkDir));
}
