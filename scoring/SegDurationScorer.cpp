/*
 * Rates phone durations by per-phone Gaussian models of the logarithm of the length. load() fills
 * the model map and sets the feature prefix, so it must run before score(). score() then only
 * reads the map, summing over the phones that have a model while walkWords collects the outliers
 * as bad phones.
 */
#include "scoring/SegDurationScorer.h"

#include <cmath>

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

void SegDurationScorer::load() {
  loadModels();
  name_ = "segduration";
}

void SegDurationScorer::loadModels() {
  const bool read = readModelLines(kDurationPath, [&](std::string& line) {
    stripLineEnd(line);
    if (trimmed(line).empty()) return;
    const auto parts = splitByChar(line, ' ');
    if (parts.size() < 2) return;
    const auto numbers = splitByChar(parts[1], ';');
    // A model without its spread cannot judge anything; the line is left out.
    if (numbers.size() < 2) return;
    // A phone listed twice keeps the numbers of its last usable line.
    models_[trimmed(parts[0])] = GaussModel{parseDecimal(numbers[0]), parseDecimal(numbers[1])};
  });
  if (!read) return;
  engineLog() << " seg size : " << models_.size() << "\n\n";
}

std::vector<ScoreInfo> SegDurationScorer::score(const std::vector<FAInfo>& segments,
                                                WordErrorMap& errors, int divisor) const {
  double LT = 0, T = 0, LU = 0, U = 0, IT = 0, IU = 0;
  int counted = 0;
  walkWords(segments, errors, divisor, [&](const FAInfo& seg) {
    const auto model = models_.find(seg.phone);
    // A phone without a duration model says nothing about durations.
    if (model == models_.end()) return false;
    const GaussModel& g = model->second;
    const double x = std::log(seg.end - seg.start);
    const double t = g.kernel(x), u = g.pdf(x);
    LT += std::log(t);
    T += t;
    LU += std::log(u);
    U += u;
    IT += 1 / t;
    IU += 1 / u;
    ++counted;
    return g.isOutlier(x);
  });
  constexpr double kE = 2.718281828459045;
  // Densities 0.2 and 0.8 give a geometric mean of 0.4, an arithmetic mean of 0.5 and a harmonic
  // mean of 2 / (5 + 1.25) = 0.32.
  const double c = counted;
  return {{name_ + ".geo", std::pow(kE, LU / c)},   {name_ + ".ari", U / c},
          {name_ + ".geopos", std::pow(kE, LT / c)}, {name_ + ".aripos", T / c},
          {name_ + ".hampos", c / IT},               {name_ + ".harm", c / IU}};
}
