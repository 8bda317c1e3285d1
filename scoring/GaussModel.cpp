/*
 * Measures x in standard deviations from the mean; kernel and pdf divide by sd, which must not be
 * zero.
 */
#include "scoring/GaussModel.h"

#include <cmath>

namespace {
constexpr double kE = 2.718281828459045;
}

double GaussModel::kernel(double x) const {
  const double z = (x - mean) / sd;
  return std::pow(kE, -z * z / 2);
}

double GaussModel::pdf(double x) const { return 0.3989422804014327 / sd * kernel(x); }

bool GaussModel::isOutlier(double x) const { return x < mean - 3 * sd || x > mean + 3 * sd; }
