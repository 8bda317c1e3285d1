#pragma once
// A one-dimensional normal distribution.
struct GaussModel {
  double mean = 0;
  double sd = 1;
  double pdf(double x) const;
  // The density without its normalising factor: 1 at the mean.
  double kernel(double x) const;
  // Beyond three standard deviations (strictly).
  bool isOutlier(double x) const;
};
