#pragma once
// General file utilities. None of them throws; failures come back as false
// or empty values.
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"

class MireloFileManager {
public:
    // Creates the folder (with parents) when path is not empty and no folder is there.
    static void checkDirectory(const std::string& path);
    static std::string getDocumentDir();
    static std::string getLibraryCacheDir();
    static std::string getLibraryDir();
    // The app bundle's resources folder.
    static std::string getResourceDir();
    // file URL of the bundle's "www" folder.
    static std::string getFileBaseURL();
    static bool checkFileExists(const std::string& path);
    static bool checkFileExists(const std::string& folder, const std::string& fileName);
    // False for an empty path or one where nothing exists; else whether removal worked.
    static bool deleteFile(const std::string& path);
    // Copies a file or folder; fails when the target exists or a path is empty.
    static bool copyFileAtPath(const std::string& source, const std::string& target,
                               std::optional<sys::Error>* error = nullptr);
    static std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path,
                                                              std::optional<sys::Error>* error = nullptr);
    // Fetches the URL, blocking the caller (never the main thread), and writes
    // the body atomically to folder/fileName. Only a 2xx reply is written.
    static bool syncDownloadFile(const std::string& url, const std::string& localDir, const std::string& fileName);
};
