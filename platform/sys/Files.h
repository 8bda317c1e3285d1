#pragma once
// File helpers over std::filesystem that never throw: failures come back as
// false / nullopt / empty. Files written here carry the process clock's time
// as their modification date when a virtual clock is installed, so ages
// measured against Clock::now() stay consistent in tests.
#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Clock.h"

namespace sys {

// True when something exists at path; isDirectory (if given) tells which kind.
bool fileExists(const std::string& path, bool* isDirectory = nullptr);
// True when path is an existing directory.
bool directoryExists(const std::string& path);
// Create a directory; with intermediates, missing parents too. True when the
// directory exists afterwards.
bool createDirectory(const std::string& path, bool intermediates = true);
// Write data to path through a temporary file and a rename, so readers see
// the old or the new content, never a part. The parent must exist.
bool writeFileAtomically(const std::string& path, std::string_view data);
// The same for a file several processes replace in turn: the new file is
// made with mode (whatever the umask) and flushed to the disk before it
// takes path's place. Its descriptor, open for writing (the caller closes
// it), or -1.
int replaceFileDurably(const std::string& path, std::string_view data, mode_t mode);
// Removes what replacements of path (above) left when their process was
// killed as it wrote: the new files no writer holds (each holds its own
// locked until it takes path's place). Called where no other replacement
// can start (under the writers' lock).
void removeDeadReplacements(const std::string& path);
// Write (or replace) data at path in place.
bool writeFile(const std::string& path, std::string_view data);
// The descriptor of the file at path open for writing (the caller closes
// it), made with mode (under the umask) when nothing is there, emptied
// unless append; else -1. Writing never goes through a symlink at path and
// never waits on what is not a file: those are refused (errno EINVAL), as
// reading refuses them below.
int openFileToWrite(const std::string& path, bool append, mode_t mode = 0666);

// Reading never waits on what is not a file: a FIFO, a device or a socket
// in a file's place is refused before it is opened, and once more on the
// open descriptor, should another have taken its place meanwhile.
//
// The descriptor of path, open for reading, when it is a regular file;
// else -1 with errno ENOENT when nothing is there, EINVAL when something
// other than a regular file is (with followLink false, a symlink too), or
// the open's own error.
int openRegularFile(const std::string& path, bool followLink);
// The rest of an open file; nullopt when it cannot be read, or (errno
// EFBIG) when it holds more than maxBytes.
std::optional<std::string> readOpenFile(int fd, std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
// The whole content of a regular file (through symlinks), or nullopt when
// it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// How large a file the app keeps for itself (its defaults, its device
// identifier) may grow: far beyond any it writes.
inline constexpr std::uint64_t kOwnFileMaxBytes = std::uint64_t(64) << 20;
// One of the app's own files: a regular file at path itself, not through
// a symlink, of at most kOwnFileMaxBytes; errno as openRegularFile and
// readOpenFile set it.
std::optional<std::string> readOwnFile(const std::string& path);
// Remove a file or a whole directory tree. True when nothing is left there.
bool removeItem(const std::string& path);
// Move (rename) from to to; an existing file at to is replaced.
bool moveItem(const std::string& from, const std::string& to);
// Copy a file or a directory tree; fails when to already exists.
bool copyItem(const std::string& from, const std::string& to);
// Names of the entries of a directory, sorted; empty when none or unreadable.
std::vector<std::string> listDirectory(const std::string& path);
// Every path below a directory, relative to it, sorted (files and folders).
std::vector<std::string> subpaths(const std::string& path);
// Size of a regular file in bytes.
std::optional<std::uint64_t> fileSize(const std::string& path);
// Total size of the regular files below a directory (or of one file).
std::uint64_t totalFileSize(const std::string& path);
// Last modification date of a file or directory.
std::optional<TimePoint> modificationDate(const std::string& path);
// Set the modification date of a file or directory.
bool setModificationDate(const std::string& path, TimePoint when);
// Stamp path with the process clock's now (used after writes by other code).
bool touch(const std::string& path);
struct FileSystemSpace {
    std::uint64_t total = 0;  // bytes
    std::uint64_t free = 0;   // bytes available to the app
};
// Size and free space of the file system holding path (or the values set for
// tests).
std::optional<FileSystemSpace> fileSystemSpace(const std::string& path);
// Test-only: answer space for every path; nullopt asks the system again.
void setFileSystemSpaceForTesting(std::optional<FileSystemSpace> space);

// The path without its final "/"s ("/" stays): a symlink's own path, not
// what it points to, for lstat and rename.
std::string withoutTrailingSlash(std::string path);
// The last path component: lastPathComponent("/a/b.txt") == "b.txt".
std::string lastPathComponent(const std::string& path);
// The path without its last component: deletingLastPathComponent("/a/b") == "/a".
std::string deletingLastPathComponent(const std::string& path);
// The extension without the dot: pathExtension("a/b.tar.gz") == "gz".
std::string pathExtension(const std::string& path);

}  // namespace sys
