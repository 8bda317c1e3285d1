/*
 * Runs each aligned phone through its own net and sums the outputs, weighted by phone, into three
 * ratios. load() must come first: it supplies the nets, unless the constructor was given them, and
 * the weights, which are read from the folder either way.
 */
#include "scoring/PhoneScorer.h"

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

// The segment must have a length, as every score is divided by it: -50 over 10 frames enters as
// -5.
std::vector<float> phoneNetInput(const FAInfo& segment) {
  const float d = static_cast<float>(segment.end - segment.start);
  std::vector<float> input(kPhoneNetInputs);
  input[0] = d;
  for (int k = 0; k < kPhoneCount; ++k) input[k + 1] = segment.phoneScores[k] / d;
  return input;
}

void PhoneScorer::load() {
  if (!netsGiven_) nets_ = PhoneNets::read(modelFolder_);
  loadWeights();
  name_ = "phone";
}

void PhoneScorer::loadWeights() {
  const bool read = readModelLines(kPhoneWeightsPath, [&](std::string& line) {
    if (trimmed(line).empty()) return;
    const auto fields = splitWhitespace(line);
    if (fields.size() < 2) return;  // a phone without its weight says nothing
    weights_[trimmed(fields[0])] = std::atof(trimmed(fields[1]).c_str());
  });
  if (!read) return;
  engineLog() << " weight map size : " << weights_.size() << "\n\n";
}

std::optional<double> PhoneScorer::netOutput(const FAInfo& segment) const {
  const FannNet* net = nets_.find(segment.phone);
  if (!net) return std::nullopt;
  return net->run(phoneNetInput(segment))[0];
}

std::vector<ScoreInfo> PhoneScorer::score(const std::vector<FAInfo>& segments, WordErrorMap& errors,
                                          int divisor) const {
  double W = 0, R = 0, S = 0, G = 0;
  walkWords(segments, errors, divisor, [&](const FAInfo& seg) {
    const auto output = netOutput(seg);
    // A phone without a net adds nothing, not even to W.
    if (!output) return false;
    const double out = *output;
    const auto weight = weights_.find(seg.phone);
    const double w = weight == weights_.end() ? 0.0 : weight->second;
    if (out >= 0) {
      R += w;
      G += w * out;
    }
    S += w * out;
    W += w;
    return out < 0;
  });
  // Weights 2 and 1 with outputs 0.5 and -1 give 2/3, 0/3 and 1/3.
  return {{name_ + ".correct", R / W}, {name_ + ".all", S / W}, {name_ + ".weighted", G / W}};
}
