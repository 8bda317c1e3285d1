#pragma once
// The app's folders: Application Support/"SunFall" with "lorixResources",
// "lessonData" and "HmmData", and Caches/"sunfall". Each function works out
// its path once per process (and per test home) and creates the folder on
// first use when it is missing; the path is returned either way.
#include <string>

// Application Support; created when missing and marked excluded from backup.
std::string QNApplicationSupportDirectory();
// Application Support/SunFall
std::string QNBaseDirectory();
// SunFall/lorixResources
std::string QNResourcesDirectory();
// SunFall/lessonData
std::string QNLessonDataDirectory();
// SunFall/HmmData: the path only (the local speech engine creates and fills it).
std::string QNHmmDataDirectory();
// Caches/sunfall
std::string QNCachesDirectory();

// Why this run's set-up could not put the app bundle's lesson data package
// in place ("a folder is in the way of lessonData/..."): the missions it
// holds then lack their files. Empty when it was put in place, or not tried.
std::string QNLessonDataPackageProblem();
void QNNoteLessonDataPackageProblem(const std::string& why);

// Name of the extended attribute that marks a folder as excluded from backup.
inline constexpr const char* kQNExcludedFromBackupAttribute = "user.excluded-from-backup";

class QNFileManager {
public:
    // Moves the item; fails, leaving both as they are, when anything is at
    // the target already. Errors are ignored.
    static void moveDirectory(const std::string& source, const std::string& target);
};
