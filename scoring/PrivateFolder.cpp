#include "scoring/PrivateFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A folder is locked right after it is made: one younger than this may not
// be yet, and is left alone.
constexpr auto kLockedWithin = std::chrono::seconds(10);

// The folder opened and locked for as long as the descriptor stays open;
// -1 when it is locked already (its maker lives) or cannot be opened.
int lockFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::make(const std::string& parent, const std::string& prefix,
                                                   std::string* error) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string pattern = (fs::path(parent) / (prefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // An unlocked folder would look abandoned to another app's sweep.
  const int lock = lockFolder(pattern);
  if (lock < 0) {
    if (error) *error = std::strerror(errno);
    std::error_code ec;
    fs::remove(pattern, ec);
    return nullptr;
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(std::move(pattern), lock));
}

void PrivateFolder::removeAbandoned(const std::string& parent, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0 || !it->is_directory(ec)) continue;
    const auto written = fs::last_write_time(it->path(), ec);
    if (ec || fs::file_time_type::clock::now() - written < kLockedWithin) continue;
    const int fd = lockFolder(it->path().string());
    if (fd < 0) continue;
    fs::remove_all(it->path(), ec);
    close(fd);
  }
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  path_.clear();
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}
