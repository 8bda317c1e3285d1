#pragma once
// Maps the scorer features of one utterance to a class id: one normal
// distribution per class and feature, the highest total log density wins.
#include <map>
#include <string>
#include <vector>

#include "scoring/GaussModel.h"

class NaiveBayesClassify {
 public:
  virtual ~NaiveBayesClassify() = default;
  void setModelFolder(const std::string& folder);
  void load();
  // The winning class id (ties to the lowest), or -1 when no class can be
  // chosen.
  int predict(const std::vector<double>& features) const;
  double logLikelihood(int classId, const std::vector<double>& features) const;
  const std::vector<int>& classes() const { return classes_; }

 private:
  std::string modelFolder_;
  std::vector<int> classes_;
  std::map<int, double> priors_;
  std::map<int, std::vector<GaussModel>> models_;
};
