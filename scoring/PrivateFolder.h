#pragma once

// A folder made for one user alone: a name under its parent that no other
// folder made so, by this process or another, is given, removed with all it
// holds when the value goes. A scoring's working files and a recording
// waiting to be scored go in one, so two runs beside each other on one
// model folder, or two apps on one home, never read each other's files.
// The folder stays locked (flock) while its value lives, so a folder left
// by a process that ended without removing it can be told from one in use.
// It holds a mark (kMarkFile) written once it is locked: a sweep removes
// only folders with that mark, of the exact name shape made here, of the
// same owner, and never through a symlink, so a folder of the user's that
// only looks alike stays. (Also, once 10 s old, one of that shape holding
// nothing but a mark cut short, if anything: its maker was killed as it
// made it.) A sweep opens no mark before it knows it for a regular file,
// so a FIFO, a socket or a device in its place never blocks it (the
// folder stays).

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

class PrivateFolder {
 public:
  // The mark in every folder made here, and what it holds.
  static constexpr std::string_view kMarkFile = ".sunfall-private-folder";
  static constexpr std::string_view kMarkText = "made and locked by sunfall; removed once unlocked\n";
  // The characters put after the prefix, letters and digits as mkdtemp's.
  static constexpr size_t kUniqueLength = 6;

  // Makes "<parent>/<prefix>XXXXXX" (and the parent when it is missing).
  // Nothing, with the reason in *error, when it cannot be made. A new
  // folder that is gone before it could be locked (a run stalled that
  // long loses it to another run's sweep) is made again under another
  // name.
  static std::unique_ptr<PrivateFolder> make(const std::string& parent, const std::string& prefix,
                                             std::string* error = nullptr);
  // The same in the open folder parentDir, which `parent` names: made, and
  // removed, by name in that folder, wherever `parent` leads meanwhile.
  static std::unique_ptr<PrivateFolder> makeIn(int parentDir, const std::string& parent, const std::string& prefix,
                                               std::string* error = nullptr);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // The folder, without a final "/"; empty once removed.
  const std::string& path() const { return path_; }
  // The folder by the descriptor this value holds ("/proc/self/fd/N",
  // HoldFolder), for what is written there: a folder on the way to it
  // swapped for a link cannot lead that elsewhere, and once the folder is
  // gone nothing is made in its place. The toolkit and the scoring engine
  // reach it from the descriptor, /proc mounted or not; what opens it by
  // name needs /proc, and without it finds nothing there: never the plain
  // path in its place. Good for as long as the value lives (the number
  // goes to the next file opened); empty once removed.
  const std::string& heldPath() const { return held_; }
  // path as a user finds it: a path through the held folder of a value
  // alive here (heldPath() + "/NAME") by the folder's own path, the one to
  // look for when something there went wrong; any other path as it is.
  static std::string named(const std::string& path);
  // Removes the folder now.
  void remove();
  // The same with system calls alone (no allocation, no lock, nothing the
  // interrupted code may be in the middle of), for a signal handler's last
  // word; the value is left as it is, so call nothing else on it after.
  void removeFromSignalHandler() const noexcept;

  // path, a file of a held folder (heldPath() + "/NAME") or a plain path,
  // created or emptied to write with the given mode, reached as the toolkit
  // reaches it (CreateFileToWrite: from the descriptor, /proc mounted or
  // not) and never through a link in the file's place. -1 with errno
  // otherwise.
  static int createFileToWrite(const std::string& path, unsigned mode);

  // Removes the folders made here under parent with that prefix whose maker
  // has gone without removing them (it was killed, or ended with the value
  // still alive); a folder in use by any process stays, and so does every
  // folder not made here. Stops early once *stop turns true. The number
  // removed.
  static int removeAbandoned(const std::string& parent, const std::string& prefix,
                             const std::atomic<bool>* stop = nullptr);
  // The same in the open folder parentDir.
  static int removeAbandonedIn(int parentDir, const std::string& prefix, const std::atomic<bool>* stop = nullptr);

  // Called with each new folder's path between its making and its locking,
  // for tests to stand in for a run stalled there; nothing by default.
  static void (*beforeLockForTesting)(const std::string& path);

 private:
  PrivateFolder(std::string path, int parent, int lock);

  std::string path_;
  std::string held_;
  // The folder holding it, and the open, locked folder; -1 once removed.
  int parent_;
  int lock_;
};
