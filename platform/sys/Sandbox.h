#pragma once
// The app's sandbox: every folder the app writes lives under one home
// folder, chosen at start: SUNFALL_HOME when set, else ~/.sunfall. Tests
// point it at a temporary folder. Folders are created on first request.
#include <string>

namespace sys {

// The home folder (not created by this call).
std::string homeDirectory();
// Use path as the home from now on; an empty path goes back to the default.
void setHomeDirectory(const std::string& path);

// home/Documents
std::string documentsDirectory();
// home/Library
std::string libraryDirectory();
// home/Library/Application Support
std::string applicationSupportDirectory();
// home/Library/Caches
std::string cachesDirectory();
// home/Library/Preferences (user defaults files)
std::string preferencesDirectory();
// home/tmp, a working folder (workingFolder).
std::string temporaryDirectory();
// A working folder of the home at path (its tmp/, the model folder's
// hmmtmp/), made when missing. One that is a symlink, a file or a folder
// the app cannot write is moved aside (to "<path>.moved-aside-<time>-<pid>"),
// with a log line, and made again as a real folder, so what the
// app writes and sweeps there never leaves the home and nothing that was
// there is lost. The path; it may still be no folder when the move failed
// (logged too).
std::string workingFolder(const std::string& path);
// Whether path is a real folder (no symlink) the app can write.
bool isWritableRealFolder(const std::string& path);
// The shared container of an app group (shared with the widget), under
// home/Shared/AppGroup/<group>; empty for an empty or unsafe group name.
std::string appGroupContainer(const std::string& group);

// Join path components with single slashes: joinPath(a, "b/c").
std::string joinPath(const std::string& base, const std::string& component);

}  // namespace sys
