#include "scoring/ToolkitCalls.h"

#include "hmm/HParse.h"
#include "hmm/HShell.h"
#include "hmm/HVite.h"

namespace {

int processUtterance(const std::string& silence, const std::string& path, const std::string& dict,
                     const std::string& wav, int mode) {
  toolkitErrorFlag = 0;
  const char* argv[] = {silence.c_str(), path.c_str(), dict.c_str(), wav.c_str()};
  return HViteProcessUtterance(4, argv, mode);
}

}  // namespace

int callHViteInit(const std::string& config, const std::string& modelFile, const std::string& modelList) {
  toolkitErrorFlag = 0;
  HVite(config.c_str(), modelFile.c_str(), modelList.c_str());
  return toolkitErrorFlag;
}

int callHViteAlign(const std::string& silence, const std::string& mlf, const std::string& dict,
                   const std::string& wav) {
  return processUtterance(silence, mlf, dict, wav, 0);
}

int callHViteRecognize(const std::string& silence, const std::string& wordNet,
                       const std::string& dict, const std::string& wav) {
  return processUtterance(silence, wordNet, dict, wav, 1);
}

int callHParse(const std::string& first, const std::string& grammar, const std::string& wordNet) {
  toolkitErrorFlag = 0;
  const char* argv[] = {first.c_str(), grammar.c_str(), wordNet.c_str()};
  return HParse(3, argv);
}
