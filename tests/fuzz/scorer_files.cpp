// The scoring engine's own text files: alignment results, the classifier
// model, the rank scorer's confusions, the duration models and the phone
// weights. Each input is read as every one of them.
#include "scoring/EngineLog.h"
#include "scoring/NaiveBayesClassify.h"
#include "scoring/PhoneScorer.h"
#include "scoring/RankScorer.h"
#include "scoring/RecFileReader.h"
#include "scoring/ScoreConsts.h"
#include "scoring/SegDurationScorer.h"
#include "tests/fuzz/FuzzSupport.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::ostringstream quiet;
  setEngineLog(&quiet);
  quiet.str("");
  const std::string folder = (fuzz::ScratchDir() / "model").string() + "/";
  const std::string rec = fuzz::WriteScratch("in.rec", data, size);
  readRecFile(rec, std::vector<std::string>{"good", "morning", "how", "are", "you"});
  for (auto path : {kClassModelPath, kConfusionPath, kDurationPath, kPhoneWeightsPath})
    fuzz::WriteScratch("model/" + std::string(path), data, size);
  NaiveBayesClassify c;
  c.setModelFolder(folder);
  c.load();
  c.predict(std::vector<double>(14, 0.5));
  RankScorer rank;
  SegDurationScorer duration;
  PhoneScorer phone;
  for (ScorerBase* s : std::initializer_list<ScorerBase*>{&rank, &duration, &phone}) {
    s->setModelFolder(folder);
    s->load();
  }
  return 0;
}
