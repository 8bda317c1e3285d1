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
// home/tmp
std::string temporaryDirectory();
// The shared container of an app group (shared with the widget), under
// home/Shared/AppGroup/<group>; empty for an empty or unsafe group name.
std::string appGroupContainer(const std::string& group);

// Join path components with single slashes: joinPath(a, "b/c").
std::string joinPath(const std::string& base, const std::string& component);

}  // namespace sys
