#pragma once

// A folder made for one user alone: a name under its parent that no other
// folder made so, by this process or another, is given, removed with all it
// holds when the value goes. A scoring's working files and a recording
// waiting to be scored go in one, so two runs beside each other on one
// model folder, or two apps on one home, never read each other's files.
// The folder stays locked (flock) while its value lives, so a folder left
// by a process that ended without removing it can be told from one in use.

#include <memory>
#include <string>

class PrivateFolder {
 public:
  // Makes "<parent>/<prefix>XXXXXX" (and the parent when it is missing).
  // Nothing, with the reason in *error, when it cannot be made.
  static std::unique_ptr<PrivateFolder> make(const std::string& parent, const std::string& prefix,
                                             std::string* error = nullptr);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // The folder, without a final "/"; empty once removed.
  const std::string& path() const { return path_; }
  // Removes the folder now (also from a signal handler's last word: only a
  // handful of small files are in it).
  void remove();

  // Removes the folders made so under parent with that prefix whose maker
  // has gone without removing them (it was killed, or ended with the value
  // still alive); a folder in use by any process stays.
  static void removeAbandoned(const std::string& parent, const std::string& prefix);

 private:
  PrivateFolder(std::string path, int lock) : path_(std::move(path)), lock_(lock) {}

  std::string path_;
  // The open, locked folder; -1 once removed.
  int lock_;
};
