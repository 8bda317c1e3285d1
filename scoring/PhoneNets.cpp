#include "scoring/PhoneNets.h"

#include <filesystem>

#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

namespace {

// The net of a file that checks as a phone net, or nothing (with the reason
// in `why`): a net of another shape would read past its input.
std::unique_ptr<FannNet> readNet(const std::string& path, std::optional<std::string>* why = nullptr) {
  std::string text;
  if (auto bad = FannNet::check(path, kPhoneNetInputs, 1, &text)) {
    if (why) *why = std::move(bad);
    return nullptr;
  }
  return FannNet::build(path, text);
}

}  // namespace

PhoneNets PhoneNets::read(const std::string& modelDir, const std::set<std::string>& vouched) {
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
    const std::string phone = file.substr(0, file.size() - 4);
    if (counted && vouched.count(std::string(kPhoneNetsDir) + file)) {
      read.later_[phone] = folder + file;
      ++checked;
      continue;
    }
    std::optional<std::string> why;
    auto net = readNet(folder + file, &why);
    if (why) {
      if (counted && !read.problem) read.problem = std::string(kPhoneNetsDir) + file + ": " + *why;
      continue;
    }
    if (counted) ++checked;
    if (net) read.nets_[phone] = std::move(net);
  }
  if (!read.problem && (ec || checked == 0)) read.problem = std::string(kPhoneNetsDir) + ": no nets";
  return read;
}

PhoneNets::PhoneNets(PhoneNets&& other) noexcept { *this = std::move(other); }

PhoneNets& PhoneNets::operator=(PhoneNets&& other) noexcept {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  problem = std::move(other.problem);
  nets_ = std::move(other.nets_);
  later_ = std::move(other.later_);
  readProblem_ = std::move(other.readProblem_);
  return *this;
}

const FannNet* PhoneNets::find(const std::string& phone) const {
  std::lock_guard lock(mutex_);
  if (const auto net = nets_.find(phone); net != nets_.end()) return net->second.get();
  const auto file = later_.find(phone);
  if (file == later_.end()) return nullptr;
  std::optional<std::string> why;
  auto net = readNet(file->second, &why);
  if (why && !readProblem_)
    readProblem_ = std::string(kPhoneNetsDir) + std::filesystem::path(file->second).filename().string() + ": " + *why;
  later_.erase(file);
  if (!net) return nullptr;
  return (nets_[phone] = std::move(net)).get();
}

std::optional<std::string> PhoneNets::readProblem() const {
  std::lock_guard lock(mutex_);
  return readProblem_;
}

size_t PhoneNets::count() const {
  std::lock_guard lock(mutex_);
  return nets_.size() + later_.size();
}
