#include "scoring/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include "hmm/HShell.h"

namespace {

// How deep below a folder its removal goes: a scoring's files lie flat in
// it, and a folder deeper than this is left (with its mark) to the next
// sweep rather than recursed into without bound.
constexpr int kRemovalDepth = 8;

// Removes what the open folder `dir` holds, but the entry named `keep`,
// with system calls alone (this runs in a signal handler too): the names
// are read with getdents64 into a buffer on the stack (the call POSIX now
// has as posix_getdents, async-signal-safe, where readdir is not), then
// unlinkat, and openat for a folder inside, never through a symlink. The
// listing starts over until a pass removes nothing, as removing entries
// while listing may skip some. True when only `keep` is left.
bool emptyFolder(int dir, int depth, const char* keep) noexcept {
  alignas(8) char buffer[1024];
  for (;;) {
    bool removed = false, left = false;
    if (lseek(dir, 0, SEEK_SET) != 0) return false;
    for (;;) {
      const ssize_t n = getdents64(dir, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) return false;
        break;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (keep && std::strcmp(name, keep) == 0) continue;
        if (unlinkat(dir, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno == EISDIR && depth > 0) {
          const int inner = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (inner >= 0) {
            emptyFolder(inner, depth - 1, nullptr);
            close(inner);
          }
          if (unlinkat(dir, name, AT_REMOVEDIR) == 0) {
            removed = true;
            continue;
          }
        }
        left = true;
      }
    }
    if (!removed) return !left;
  }
}

// Empties the open folder, its mark last, so that a removal cut short
// leaves a folder the next sweep still knows for one of ours; then the
// folder itself, under its parent (by path, or by name in parentDir).
// Nothing but system calls.
void removeOpenFolder(int dir, int parentDir, const char* name) noexcept {
  static constexpr char kMark[] = ".sunfall-private-folder";
  static_assert(PrivateFolder::kMarkFile == kMark);
  if (!emptyFolder(dir, kRemovalDepth, kMark)) return;
  unlinkat(dir, kMark, 0);
  unlinkat(parentDir, name, AT_REMOVEDIR);
}

// A folder is marked a few system calls after it is made: one unmarked
// for this long was left by a maker killed in between.
constexpr time_t kMarkedWithinSeconds = 10;

// How many names a new folder tries when each is taken, and how many new
// folders a maker makes when each is gone before it could lock it.
constexpr int kNameTries = 100;
constexpr int kLostTries = 10;

// The characters put after the prefix: letters and digits, as mkdtemp's.
std::string uniqueName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name;
  for (size_t i = 0; i < PrivateFolder::kUniqueLength; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// The folder opened and locked for as long as the descriptor stays open;
// -1 when it is locked already (its maker lives) or cannot be opened.
int lockFolder(int parentDir, const char* name) {
  const int fd = openat(parentDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

// Whether name is one made here with prefix: the prefix and exactly the
// characters added to it, letters and digits.
bool madeHereName(const char* name, const std::string& prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* unique = name + prefix.size();
  size_t length = 0;
  for (; unique[length]; ++length)
    if (!std::isalnum(static_cast<unsigned char>(unique[length]))) return false;
  return length == PrivateFolder::kUniqueLength;
}

// Whether the open folder holds our mark: a regular file of its owner with
// the mark's text, opened as the toolkit opens what it reads (a FIFO in its
// place would block the open for good, a device could answer anything).
// With `whole` false, also a mark cut short: a beginning of its text.
bool hasMark(int dir, uid_t owner, bool whole = true) {
  struct stat st {};
  const int fd = OpenRegularFileAt(dir, PrivateFolder::kMarkFile.data(), &st);
  if (fd < 0) return false;
  char text[PrivateFolder::kMarkText.size() + 1];
  const ssize_t n = st.st_uid == owner ? read(fd, text, sizeof text) : -1;
  close(fd);
  const auto size = static_cast<ssize_t>(PrivateFolder::kMarkText.size());
  return n >= 0 && (whole ? n == size : n <= size) && std::memcmp(text, PrivateFolder::kMarkText.data(), n) == 0;
}

// A folder made here whose maker was killed before it marked it: nothing
// in it but a mark cut short, if anything, and long past the moment its
// maker marks it (one being made now is left to its maker). Removing it
// takes nothing of anyone's.
bool unmarkedLeftover(int dir, const struct stat& st, uid_t owner) {
  if (time(nullptr) - st.st_mtime < kMarkedWithinSeconds) return false;
  DIR* listing = fdopendir(dup(dir));
  if (!listing) return false;
  bool bare = true;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bare = bare && PrivateFolder::kMarkFile == name && hasMark(dir, owner, false);
  }
  closedir(listing);
  return bare;
}

bool writeMark(int dir) {
  const int fd = openat(dir, PrivateFolder::kMarkFile.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (fd < 0) return false;
  const bool written = write(fd, PrivateFolder::kMarkText.data(), PrivateFolder::kMarkText.size()) ==
                       static_cast<ssize_t>(PrivateFolder::kMarkText.size());
  return close(fd) == 0 && written;
}

}  // namespace

void (*PrivateFolder::beforeLockForTesting)(const std::string& path) = nullptr;

int PrivateFolder::createFileToWrite(const std::string& path, unsigned mode) {
  return CreateFileToWrite(path.c_str(), O_NOFOLLOW, mode);
}

PrivateFolder::PrivateFolder(std::string path, int parent, int lock)
    : path_(std::move(path)), held_(HoldFolder(lock, path_)), parent_(parent), lock_(lock) {}

std::string PrivateFolder::named(const std::string& path) { return NamedPath(path); }

std::unique_ptr<PrivateFolder> PrivateFolder::make(const std::string& parent, const std::string& prefix,
                                                   std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  const int parentDir = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentDir < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  auto folder = makeIn(parentDir, parent, prefix, error);
  close(parentDir);
  return folder;
}

std::unique_ptr<PrivateFolder> PrivateFolder::makeIn(int parentDir, const std::string& parent,
                                                     const std::string& prefix, std::string* error) {
  const auto fail = [&](int code) -> std::unique_ptr<PrivateFolder> {
    if (error) *error = std::strerror(code);
    return nullptr;
  };
  const int parentCopy = fcntl(parentDir, F_DUPFD_CLOEXEC, 0);
  if (parentCopy < 0) return fail(errno);
  const std::string stem = parent + (parent.empty() || parent.back() == '/' ? "" : "/");
  int code = EEXIST;
  // A name taken is tried again under another, as mkdtemp does; a folder
  // gone, or held by another, before it was ours (a sweep took it from a
  // run stalled since it made it) is left to whoever has it, and another
  // made, a few times.
  for (int names = 0, lost = 0; names < kNameTries && lost < kLostTries; ++names) {
    const std::string name = prefix + uniqueName();
    if (mkdirat(parentDir, name.c_str(), 0700) != 0) {
      code = errno;
      if (code == EEXIST) continue;
      break;
    }
    if (beforeLockForTesting) beforeLockForTesting(stem + name);
    // Locked before it is marked: a sweep takes only marked folders, so it
    // never finds one of ours unlocked while it lives.
    const int lock = lockFolder(parentDir, name.c_str());
    if (lock < 0) {
      code = errno;
      if (code == ENOENT || code == EWOULDBLOCK) {
        ++lost;
        continue;
      }
      break;
    }
    if (writeMark(lock)) return std::unique_ptr<PrivateFolder>(new PrivateFolder(stem + name, parentCopy, lock));
    code = errno;
    emptyFolder(lock, 0, nullptr);
    close(lock);
    // Gone before it was marked (locked in its last moment): nothing left
    // to remove under its name.
    if (code == ENOENT) {
      ++lost;
      continue;
    }
    unlinkat(parentDir, name.c_str(), AT_REMOVEDIR);
    break;
  }
  close(parentCopy);
  return fail(code);
}

int PrivateFolder::removeAbandoned(const std::string& parent, const std::string& prefix,
                                   const std::atomic<bool>* stop) {
  const int parentDir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentDir < 0) return 0;
  const int removed = removeAbandonedIn(parentDir, prefix, stop);
  close(parentDir);
  return removed;
}

int PrivateFolder::removeAbandonedIn(int parentDir, const std::string& prefix, const std::atomic<bool>* stop) {
  DIR* listing = fdopendir(fcntl(parentDir, F_DUPFD_CLOEXEC, 0));
  if (!listing) return 0;
  const uid_t owner = geteuid();
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (stop && stop->load()) break;
    if (!madeHereName(entry->d_name, prefix)) continue;
    // Opened without following a symlink, and taken only when it is the
    // user's, marked, and locked by nobody: its maker is gone.
    const int dir = openat(parentDir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    struct stat st {};
    if (fstat(dir, &st) == 0 && st.st_uid == owner && (hasMark(dir, owner) || unmarkedLeftover(dir, st, owner)) &&
        flock(dir, LOCK_EX | LOCK_NB) == 0) {
      removeOpenFolder(dir, parentDir, entry->d_name);
      ++removed;
    }
    close(dir);
  }
  closedir(listing);
  return removed;
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() {
  if (path_.empty()) return;
  removeFromSignalHandler();
  path_.clear();
  held_.clear();
  ReleaseHeldFolder(lock_);
  close(lock_);
  close(parent_);
  lock_ = parent_ = -1;
}

void PrivateFolder::removeFromSignalHandler() const noexcept {
  if (path_.empty() || lock_ < 0) return;
  // By its name in the folder it was made in: the path may lead elsewhere
  // by now.
  const size_t slash = path_.rfind('/');
  removeOpenFolder(lock_, parent_, path_.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}
