#pragma once
// A model folder's phone nets ("nnet/nets/<phone>.net"), read once, when the
// engine starts, for both the folder check and the phone scorer: each file
// is checked and built in the one read, and scorings run the nets held from
// then on, whatever becomes of the files.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "scoring/FannNet.h"

inline constexpr unsigned kPhoneNetInputs = 45;

class PhoneNets {
 public:
  // What the folder check says of the nets: the first file refused, in
  // the folder's listing order ("nnet/nets/aa.net: ..."), or "no nets".
  std::optional<std::string> problem;

  // `modelDir` ends with "/".
  static PhoneNets read(const std::string& modelDir);

  // The phone's net, or nothing when the folder has none that loads.
  const FannNet* find(const std::string& phone) const;
  // Phones with a net.
  size_t count() const { return nets_.size(); }

 private:
  // The nets that load, by phone (the file's name without ".net").
  std::map<std::string, std::unique_ptr<FannNet>> nets_;
};
