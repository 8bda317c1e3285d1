#pragma once
// Unpacking of zip files that come from outside (mission packages, catalogue
// packages, the bundle's lesson data). Every entry name is checked before
// anything is written: absolute names, ".." components, backslashes, drive
// prefixes, names nested too deep and symbolic links refuse the whole
// archive, and no file is ever written outside the destination folder (links
// already in it are not followed). A package may unpack to no more than a cap
// and no more than a multiple of its own size (a megabyte that inflates to a
// gigabyte is refused), and an unzip that fails part-way removes what it
// wrote.
#include <cstddef>
#include <cstdint>
#include <string>

class QNZipArchive {
public:
    enum class Result {
        Unpacked,      // every entry written
        CannotOpen,    // not a zip (or missing)
        UnsafeEntry,   // an entry name or kind was refused; nothing written
        TooLarge,      // unpacks past the caps below; what was written is removed
        Failed,        // a read or write failed; what was written is removed
    };

    // How much one archive may unpack to: at most maxBytes, and at most
    // maxRatio times the zip file's size once past ratioFloorBytes (small
    // packages of text compress well and stay welcome). Both the sizes the
    // archive declares and the bytes it really inflates to count.
    struct Limits {
        uint64_t maxBytes = uint64_t{512} << 20;
        uint64_t maxRatio = 100;
        uint64_t ratioFloorBytes = uint64_t{4} << 20;
    };

    // Unpacks zipPath into destination (created when missing), overwriting
    // files of the same names and creating missing folders. On TooLarge or
    // Failed the files it wrote and the folders it made are removed again
    // (a file it overwrote is gone with them: the package is to be tried
    // again whole).
    static Result unzip(const std::string& zipPath, const std::string& destination, std::string* message,
                        const Limits& limits);
    // The same with the default limits.
    static Result unzip(const std::string& zipPath, const std::string& destination, std::string* message = nullptr);

    // Parts of an entry name, folders and file: packages nest a few folders
    // deep (<level>/<mission>/media/...), while thousands cost seconds and
    // hundreds of megabytes before the file system refuses them.
    static constexpr size_t kMaxNameDepth = 32;

    // True for a relative name that stays below the folder it is unpacked
    // in, of at most kMaxNameDepth parts.
    static bool isSafeEntryName(const std::string& name);
};
