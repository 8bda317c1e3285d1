#include "scoring/PrivateFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::unique_ptr<PrivateFolder> PrivateFolder::make(const std::string& parent, const std::string& prefix,
                                                   std::string* error) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string pattern = (fs::path(parent) / (prefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(std::move(pattern)));
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}
