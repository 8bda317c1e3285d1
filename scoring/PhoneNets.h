#pragma once
// A model folder's phone nets ("nnet/nets/<phone>.net"), read once for
// both the folder check and the phone scorer: each file is checked and
// built in the one read.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "scoring/FannNet.h"

inline constexpr unsigned kPhoneNetInputs = 45;

struct PhoneNets {
  // The nets that load, by phone (the file's name without ".net").
  std::map<std::string, std::unique_ptr<FannNet>> nets;
  // What the folder check says of the nets: the first file refused, in
  // the folder's listing order ("nnet/nets/aa.net: ..."), or "no nets".
  std::optional<std::string> problem;

  // `modelDir` ends with "/".
  static PhoneNets read(const std::string& modelDir);
};
