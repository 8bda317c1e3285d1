/*
 * Loads a normal distribution for each class and feature from the model folder, then scores a
 * feature vector by summing log densities class by class. setModelFolder() has to come before
 * load(), which fills the maps that logLikelihood() and predict() only read. An unreadable file
 * leaves them empty, and predict() then answers -1.
 */
#include "scoring/NaiveBayesClassify.h"

#include <cmath>
#include <sstream>

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

namespace {
constexpr double kLowest = -3.4028234663852886e38;
}

void NaiveBayesClassify::setModelFolder(const std::string& folder) {
  modelFolder_ = withTrailingSlash(folder);
}

void NaiveBayesClassify::load() {
  const std::string path = modelFolder_ + std::string(kClassModelPath);
  const auto text = readWholeFile(path);
  engineLog() << " read file :" << path << "\n";
  if (!text) {
    engineLog() << kLogFailedToOpen << path << "\n";
    return;
  }
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // A '#' anywhere in the line drops the whole line, not just what follows it.
    if (trimmed(line).empty() || line.find('#') != std::string::npos) continue;
    const auto fields = splitWhitespace(line);
    if (fields.size() < 3) continue;
    const int id = parseInt(trimmed(fields[0]));
    classes_.push_back(id);
    // Equal priors: the logarithm of 1 is 0, so the densities alone decide.
    priors_[id] = 1.0;
    auto& models = models_[id];
    // Features keep their column order: "3 1.5;0.2 4;1" gives class 3 the means 1.5 and 4 with
    // deviations 0.2 and 1.
    for (size_t i = 1; i < fields.size(); ++i) {
      const auto parts = splitByChar(trimmed(fields[i]), ';');
      GaussModel g;
      if (!parts.empty()) g.mean = parseDecimal(trimmed(parts[0]));
      if (parts.size() > 1) g.sd = parseDecimal(trimmed(parts[1]));
      models.push_back(g);
    }
  }
  engineLog() << "classes size: " << classes_.size() << "\n\n";
}

double NaiveBayesClassify::logLikelihood(int classId, const std::vector<double>& features) const {
  const auto it = models_.find(classId);
  if (it == models_.end() || it->second.empty()) {
    engineLog() << "no model information\n";
    return kLowest;
  }
  const auto& models = it->second;
  if (models.size() != features.size()) {
    engineLog() << "model size and input size not equal\n";
    return kLowest;
  }
  double sum = std::log(priors_.at(classId));
  for (size_t i = 0; i < models.size(); ++i) sum += std::log(models[i].pdf(features[i]));
  return sum;
}

int NaiveBayesClassify::predict(const std::vector<double>& features) const {
  if (models_.empty()) return -1;
  int best = -1;
  double bestValue = kLowest;
  for (const auto& [id, models] : models_) {
    const double v = logLikelihood(id, features);
    // A refused class returns kLowest, which is not above the starting value, so it cannot win.
    if (v > bestValue) {
      best = id;
      bestValue = v;
    }
  }
  return best;
}
