#pragma once
// Builds zip files for tests, including the hostile kinds (names with "..",
// absolute names, symbolic links) that the app must refuse.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace testzip {

struct Entry {
    std::string name;
    std::string content;
    bool symlink = false;  // content is the link target
};

// Writes the entries into a new zip at path; false when minizip fails.
inline bool writeZip(const std::string& path, const std::vector<Entry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        const unsigned mode = e.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        info.external_fa = static_cast<uLong>(mode) << 16;
        // "version made by": host 3 (Unix), so the mode bits count.
        ok = ok && zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                           Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                           nullptr, 0, 3 << 8, 0, 0) == ZIP_OK;
        if (!e.content.empty())
            ok = ok && zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    }
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// The bytes of a zip with the entries.
inline std::string zipBytes(const std::vector<Entry>& entries, const std::string& scratch) {
    EXPECT_TRUE(writeZip(scratch, entries));
    FILE* f = std::fopen(scratch.c_str(), "rb");
    std::string bytes;
    if (!f) return bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    std::remove(scratch.c_str());
    return bytes;
}

}  // namespace testzip
