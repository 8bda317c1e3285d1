#pragma once
// A model folder's phone nets ("nnet/nets/<phone>.net"), read once for
// both the folder check and the phone scorer: each file is checked and
// built in the one read. A net the folder's manifest vouches for was checked
// when the manifest was written: it is read when a scoring first needs it,
// and a file that then does not read as a net (damage the manifest was
// written over) is kept as the nets' problem.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "scoring/FannNet.h"

inline constexpr unsigned kPhoneNetInputs = 45;

class PhoneNets {
 public:
  // What the folder check says of the nets: the first file refused, in
  // the folder's listing order ("nnet/nets/aa.net: ..."), or "no nets".
  std::optional<std::string> problem;

  // `modelDir` ends with "/". `vouched`: the folder's files its manifest
  // lists and found sound (paths relative to the folder).
  static PhoneNets read(const std::string& modelDir, const std::set<std::string>& vouched = {});

  PhoneNets() = default;
  PhoneNets(PhoneNets&& other) noexcept;
  PhoneNets& operator=(PhoneNets&& other) noexcept;

  // The phone's net, or nothing when the folder has none that loads.
  const FannNet* find(const std::string& phone) const;
  // Phones with a net (those not read yet included).
  size_t count() const;
  // The first net read when first needed that was refused, naming its file
  // ("nnet/nets/uh.net: ..."); nothing while none was.
  std::optional<std::string> readProblem() const;

 private:
  mutable std::mutex mutex_;
  // The nets that load, by phone (the file's name without ".net").
  mutable std::map<std::string, std::unique_ptr<FannNet>> nets_;
  // Nets not read yet: their files, by phone.
  mutable std::map<std::string, std::string> later_;
  mutable std::optional<std::string> readProblem_;
};
