#include "scoring/FannNet.h"

#include <floatfann.h>

#include <filesystem>

#include "scoring/FannTextReader.h"

std::unique_ptr<FannNet> FannNet::load(const std::string& path, unsigned inputs, unsigned minOutputs) {
  std::error_code ec;
  // The library prints its own complaint for a missing file; a missing net
  // is an expected case here.
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  fann* net = readFannText(path);
  if (net == nullptr) net = fann_create_from_file(path.c_str());
  if (net == nullptr) return nullptr;
  std::unique_ptr<FannNet> result(new FannNet(net));
  if (result->numInputs() != inputs || result->numOutputs() < minOutputs) return nullptr;
  return result;
}

FannNet::~FannNet() { fann_destroy(net_); }

unsigned FannNet::numInputs() const { return fann_get_num_input(net_); }
unsigned FannNet::numOutputs() const { return fann_get_num_output(net_); }

std::vector<float> FannNet::run(std::vector<float> input) const {
  input.resize(numInputs(), 0.0f);
  const fann_type* out = fann_run(net_, input.data());
  return std::vector<float>(out, out + numOutputs());
}
