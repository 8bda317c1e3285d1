#include "scoring/PhoneNets.h"

#include <filesystem>

#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

PhoneNets PhoneNets::read(const std::string& modelDir) {
  namespace fs = std::filesystem;
  PhoneNets read;
  const std::string folder = modelDir + std::string(kPhoneNetsDir);
  std::error_code ec;
  size_t checked = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() <= 3 || !endsWith(file, ".net")) continue;
    // The check counts only a file with a name before ".net".
    const bool counted = file.size() > 4;
    std::string text;
    if (auto why = FannNet::check(folder + file, kPhoneNetInputs, 1, &text)) {
      if (counted && !read.problem) read.problem = std::string(kPhoneNetsDir) + file + ": " + *why;
      continue;
    }
    if (counted) ++checked;
    // A net of another shape would read past its input; one the library
    // cannot build counts as absent.
    if (auto net = FannNet::build(folder + file, text)) read.nets_[file.substr(0, file.size() - 4)] = std::move(net);
  }
  if (!read.problem && (ec || checked == 0)) read.problem = std::string(kPhoneNetsDir) + ": no nets";
  return read;
}

const FannNet* PhoneNets::find(const std::string& phone) const {
  const auto net = nets_.find(phone);
  return net == nets_.end() ? nullptr : net->second.get();
}
