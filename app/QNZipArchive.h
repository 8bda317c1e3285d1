#pragma once
// Unpacking of zip files that come from outside (mission packages, catalogue
// packages, the bundle's lesson data). Every entry name is checked before
// anything is written: absolute names, ".." components, backslashes, drive
// prefixes and symbolic links refuse the whole archive, and no file is ever
// written outside the destination folder (links already in it are not
// followed).
#include <string>

class QNZipArchive {
public:
    enum class Result {
        Unpacked,      // every entry written
        CannotOpen,    // not a zip (or missing)
        UnsafeEntry,   // an entry name or kind was refused; nothing written
        Failed,        // a read or write failed; entries written so far stay
    };

    // Unpacks zipPath into destination (created when missing), overwriting
    // files of the same names and creating missing folders.
    static Result unzip(const std::string& zipPath, const std::string& destination, std::string* message = nullptr);

    // True for a relative name that stays below the folder it is unpacked in.
    static bool isSafeEntryName(const std::string& name);
};
