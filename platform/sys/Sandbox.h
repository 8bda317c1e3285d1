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
// home/tmp, a working folder (workingFolder): checked at every call.
std::string temporaryDirectory();
// A working folder of the home at path (its tmp/, the model folder's
// hmmtmp/), made when missing. One that is a symlink, a file or a folder
// the app cannot write is moved aside (moveAside), with a log line, and
// made again as a real folder, so what the app writes and sweeps there
// never leaves the home and nothing that was there is lost. The path; when
// a symlink or a file there could not be moved aside (logged too), the
// path below nowhere() instead, so that nothing is written through the
// link: the app goes on as with a working folder it cannot write, as it
// does with a folder that stays unwritable.
std::string workingFolder(const std::string& path);
// Moves what is at path (a symlink, a file, a folder) aside, beside it
// under a name of its own, "<path>.moved-aside-<time>-<pid>", replacing
// nothing, with a warning that says what it was, where it went and then
// `then`; an error when it cannot be moved. Whether it was moved.
bool moveAside(const std::string& path, const std::string& then);
// Whether path is a real folder (no symlink) the app can write.
bool isWritableRealFolder(const std::string& path);
// The folder at path opened by walking down to it from base (which path
// starts with) one name at a time, never through a symlink: a descriptor
// to close, or -1 when a step is a symlink, no folder or missing. What is
// made by name in it stays there, whatever takes a step's place meanwhile.
int openRealFolder(const std::string& base, const std::string& path);
// The path below a device, where no file or folder can be made by anyone:
// what stands for a place that nothing must be written to.
std::string nowhere(const std::string& path);
// The path nowhere() stood for (any other path as it is), to name it.
std::string fromNowhere(const std::string& path);
// The shared container of an app group (shared with the widget), under
// home/Shared/AppGroup/<group>; empty for an empty or unsafe group name.
std::string appGroupContainer(const std::string& group);

// Join path components with single slashes: joinPath(a, "b/c").
std::string joinPath(const std::string& base, const std::string& component);

}  // namespace sys
