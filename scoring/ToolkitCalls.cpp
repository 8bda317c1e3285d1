#include "scoring/ToolkitCalls.h"

#include <mutex>

#include "hmm/HParse.h"
#include "hmm/HShell.h"
#include "hmm/HVite.h"
#include "scoring/ScoreConsts.h"

namespace {

struct ToolkitState {
  std::mutex mutex;
  uint64_t nextId = 1;
  // The set the toolkit holds now (0: none yet).
  uint64_t loadedId = 0;
};

ToolkitState& toolkit() {
  static ToolkitState state;
  return state;
}

}  // namespace

ToolkitModelSet::ToolkitModelSet(const std::string& modelDir) {
  const std::string conf = withTrailingSlash(modelDir) + std::string(kHmmConfDir);
  config_ = conf + std::string(kConfigFile);
  models_ = conf + std::string(kHmmDefsFile);
  list_ = conf + std::string(kHmmListFile);
  std::lock_guard lock(toolkit().mutex);
  id_ = toolkit().nextId++;
  loadErrors_ = loadLocked();
}

int ToolkitModelSet::loadLocked() const {
  toolkitErrorFlag = 0;
  // The set-up starts the toolkit afresh: the settings of a folder loaded
  // before (its speech detector, its beam) do not hold for this one.
  HVite(config_.c_str(), models_.c_str(), list_.c_str());
  toolkit().loadedId = id_;
  return toolkitErrorFlag;
}

int ToolkitModelSet::processUtterance(const std::string& silence, const std::string& path,
                                      const std::string& dict, const std::string& wav, int mode) const {
  std::lock_guard lock(toolkit().mutex);
  if (toolkit().loadedId != id_) loadLocked();
  toolkitErrorFlag = 0;
  const char* argv[] = {silence.c_str(), path.c_str(), dict.c_str(), wav.c_str()};
  return HViteProcessUtterance(4, argv, mode);
}

int ToolkitModelSet::align(const std::string& silence, const std::string& mlf, const std::string& dict,
                           const std::string& wav) const {
  return processUtterance(silence, mlf, dict, wav, 0);
}

int ToolkitModelSet::recognize(const std::string& silence, const std::string& wordNet,
                               const std::string& dict, const std::string& wav) const {
  return processUtterance(silence, wordNet, dict, wav, 1);
}

int callHParse(const std::string& first, const std::string& grammar, const std::string& wordNet) {
  std::lock_guard lock(toolkit().mutex);
  toolkitErrorFlag = 0;
  const char* argv[] = {first.c_str(), grammar.c_str(), wordNet.c_str()};
  // The compiler reports a failure (a net it could not finish writing) by
  // the flag alone.
  const int status = HParse(3, argv);
  return status != 0 ? status : toolkitErrorFlag;
}
