/*
 * Unpacks a zip in two passes over its entries. The first collects names, kinds and declared
 * sizes, and refuses the archive before anything is written. The second writes the entries in the
 * same order under the names already checked. One Written record goes through the whole second
 * pass: it holds the bytes still allowed and the files and folders made so far, so a failure at a
 * late entry can also remove what earlier ones wrote.
 */
#include "app/QNZipArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/sys/Files.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kUnixHost = 3;
constexpr size_t kMaxNameLength = 4096;

// Lets each return path of unzip close the archive; unique_ptr does not call it for the null
// handle of a failed open.
struct Closer {
    void operator()(void* z) const { unzClose(static_cast<unzFile>(z)); }
};
using Zip = std::unique_ptr<void, Closer>;

struct Entry {
    std::string name;
    bool isLink = false;
    uint64_t size = 0;  // as the archive declares it
};

// What one unzip wrote, to be removed when it fails, and the bytes it may
// still write.
struct Written {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;  // made here, outermost first
    uint64_t budget = 0;
    bool overBudget = false;

    void undo() {
        std::error_code ec;
        // Files go first and folders innermost first, because remove takes a folder only when it
        // is empty. A folder that holds something else therefore stays.
        for (auto it = files.rbegin(); it != files.rend(); ++it) fs::remove(*it, ec);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it, ec);  // only when empty
    }
};

bool currentEntry(unzFile zip, Entry& entry) {
    unz_file_info64 info{};
    std::vector<char> name(kMaxNameLength + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), kMaxNameLength, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // Taken by length and not up to the terminator, so a zero byte inside the name survives for
    // isSafeEntryName to refuse.
    entry.name.assign(name.data(), std::min<size_t>(info.size_filename, kMaxNameLength));
    const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16) & 0xFFFF;
    // The upper 16 bits of the attributes are a Unix mode only if the host byte says so. A link of
    // mode 0120777 arrives as 0xA1FF, and masking with S_IFMT leaves 0xA000, S_IFLNK.
    entry.isLink = host == kUnixHost && (mode & S_IFMT) == S_IFLNK;
    entry.size = info.uncompressed_size;
    return true;
}

// True when path lies inside root (both absolute and normal).
bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    // Compares whole components, so /a/bc is not inside /a/b, as a plain string prefix would have
    // it. The root itself counts as inside.
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// Returns false so that callers can set the message and give up in one statement; a null message
// is allowed.
bool fail(std::string* message, const std::string& text) {
    if (message) *message = text;
    return false;
}

// Makes folder and the missing folders above it, noting the ones it made.
void makeFolders(const fs::path& folder, Written& written) {
    std::error_code ec;
    std::vector<fs::path> missing;
    // Climbs until something exists: with only /d there, /d/a/b collects /d/a/b then /d/a, and the
    // reversed insert below stores the outermost first. symlink_status makes a dangling link count
    // as existing, so it is not noted as made here.
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        // The parent of the root directory is itself, so without this the climb might not end.
        if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    written.folders.insert(written.folders.end(), missing.rbegin(), missing.rend());
}

bool extractCurrent(unzFile zip, const fs::path& root, const std::string& name, Written& written,
                    std::string* message) {
    std::error_code ec;
    // back() needs a non-empty name, which isSafeEntryName has ensured.
    const bool isFolder = name.back() == '/';
    const fs::path target = (root / fs::path(name)).lexically_normal();
    const fs::path folder = isFolder ? target : target.parent_path();
    makeFolders(folder, written);
    // A link placed in the tree earlier must not carry the write elsewhere.
    if (!inside(root, fs::weakly_canonical(folder, ec)) || ec) return fail(message, "entry leaves the folder: " + name);
    if (isFolder) return true;
    // Removing the link makes the open below create a plain file here instead of writing to the
    // link's target.
    if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
    if (fs::is_directory(target, ec)) return fail(message, "a folder is in the way of " + name);

    if (unzOpenCurrentFile(zip) != UNZ_OK) return fail(message, "cannot read " + name);
    const int fd = sys::openFileToWrite(target.string(), false);
    FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!out) {
        // Saved first, since the closing calls below may change errno. The descriptor is closed by
        // hand only here; after a successful fdopen, fclose does it.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        unzCloseCurrentFile(zip);
        // What stands there is named, as a folder there is: no try of the
        // package writes the file until it is moved.
        if (error == EINVAL) return fail(message, "something other than a plain file is in the way of " + name);
        return fail(message, "cannot write " + name + ": " + std::strerror(error));
    }
    // Noted before the first byte is written, so undo also removes a half-written file.
    written.files.push_back(target);
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // The declared sizes were checked already; this catches an archive
        // that inflates to more than it declares.
        if (static_cast<uint64_t>(n) > written.budget) {
            written.overBudget = true;
            ok = false;
            break;
        }
        // The test above ensures that n fits, so the unsigned budget cannot wrap. It is shared by
        // all entries, not renewed for each.
        written.budget -= static_cast<uint64_t>(n);
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
    }
    // fclose stands before the && so that it runs even after a failure; it also reports errors
    // from writing out the last buffered bytes.
    ok = std::fclose(out) == 0 && ok;
    ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;  // also checks the CRC
    if (written.overBudget) return fail(message, "unpacks past the size cap: " + name);
    return ok || fail(message, "cannot unpack " + name);
}

}  // namespace

// Checks the name part by part, without touching the disk. Only a whole ".." part is refused, so
// "a..b" passes, while "a/../b" does not even though it would stay inside.
bool QNZipArchive::isSafeEntryName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    if (name.front() == '/' || name.find('\\') != std::string::npos) return false;
    if (name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    size_t depth = 0;
    bool first = true;
    // With <= a trailing slash yields one last empty part that counts towards the depth: "a/b/"
    // has depth 3.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == ".." || ++depth > QNZipArchive::kMaxNameDepth) return false;
        if (first && part.size() >= 2 && part.back() == ':') return false;  // "C:" and the like
        first = false;
        start = end + 1;
    }
    return true;
}

QNZipArchive::Result QNZipArchive::unzip(const std::string& zipPath, const std::string& destination,
                                         std::string* message) {
    return unzip(zipPath, destination, message, Limits{});
}

QNZipArchive::Result QNZipArchive::unzip(const std::string& zipPath, const std::string& destination,
                                         std::string* message, const Limits& limits) {
    Zip zip(unzOpen64(zipPath.c_str()));
    if (!zip) {
        fail(message, "cannot open " + zipPath);
        return Result::CannotOpen;
    }
    unzFile z = static_cast<unzFile>(zip.get());

    // Check every entry before anything is written.
    std::vector<std::string> names;
    uint64_t declared = 0;
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        Entry entry;
        if (!currentEntry(z, entry)) {
            fail(message, "unreadable entry in " + zipPath);
            return Result::Failed;
        }
        if (entry.isLink || !isSafeEntryName(entry.name)) {
            fail(message, "refused entry \"" + entry.name + "\"");
            return Result::UnsafeEntry;
        }
        names.push_back(entry.name);
        // Adds no more than still fits, so huge declared sizes stop at UINT64_MAX instead of
        // wrapping round to a small sum that would pass the cap.
        declared += std::min<uint64_t>(entry.size, UINT64_MAX - declared);
    }

    std::error_code ec;
    const uint64_t zipSize = fs::file_size(zipPath, ec);
    const uint64_t ratio = std::max<uint64_t>(limits.maxRatio, 1);
    // The division tests for overflow before multiplying, and ratio is at least 1, so it never
    // divides by zero. If the zip's size cannot be read, the ratio sets no bound and maxBytes
    // alone applies.
    const uint64_t byRatio = ec || zipSize > UINT64_MAX / ratio ? UINT64_MAX : zipSize * ratio;
    Written written;
    // With the default limits, a 10 KiB zip may unpack to the 4 MiB floor, a 1 MiB zip to 100 MiB,
    // and a 10 MiB zip to 512 MiB, not 1000.
    written.budget = std::min(limits.maxBytes, std::max(limits.ratioFloorBytes, byRatio));
    if (declared > written.budget) {
        fail(message, zipPath + " unpacks to " + std::to_string(declared) + " bytes, past the cap of " +
                          std::to_string(written.budget));
        return Result::TooLarge;
    }

    fs::path folder = fs::absolute(destination, ec).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
    makeFolders(folder, written);
    // Resolved after the folder is made, with links followed, so that inside compares two resolved
    // paths. A destination reached through a link would otherwise fail for each entry.
    const fs::path root = fs::weakly_canonical(fs::absolute(destination, ec), ec);
    if (ec || !fs::is_directory(root)) {
        written.undo();
        fail(message, "cannot create " + destination);
        return Result::Failed;
    }
    size_t index = 0;
    // The index keeps step with the first pass, so each entry is written under the name that was
    // checked. An archive without entries leaves just the destination folder and counts as
    // Unpacked.
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z), ++index) {
        if (!extractCurrent(z, root, names.at(index), written, message)) {
            written.undo();
            return written.overBudget ? Result::TooLarge : Result::Failed;
        }
    }
    return Result::Unpacked;
}
