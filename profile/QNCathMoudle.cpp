/*
 * Reports the device's storage, lists downloaded levels with their sizes and deletes a level's
 * data. Each stored row's id is split, reduced to a level id with a leading slash and checked;
 * that id is appended to the data directory to form the folder path. Deletion repeats the check
 * before it builds a path.
 */
#include "profile/QNCathMoudle.h"

#include <cstdio>
#include <sys/stat.h>

#include "app/QNFileManager.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"

namespace {

constexpr const char* kRecordingsFolder = "Caches";
constexpr const char* kPartNames[] = {"lesson", "level", "unit", "mission", "type", "sex"};

std::string oneDecimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.1f", v);
    return buf;
}

// A missing or non-string value becomes empty text instead of making the JSON library throw.
std::string text(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

nlohmann::json QNCathMoudle::getStorageInfo() {
    const auto space = sys::fileSystemSpace(sys::documentsDirectory());
    // Bytes to GiB, so 64 × 1024³ bytes reads "64.0"; if the space cannot be read, both figures
    // are "0.0".
    const double gib = 1.0 / 1024 * (1.0 / 1024) * (1.0 / 1024);
    const double total = space ? static_cast<double>(space->total) * gib : 0;
    const double free = space ? static_cast<double>(space->free) * gib : 0;
    return {{"totalSpace", oneDecimal(total)}, {"freeSpace", oneDecimal(free)}};
}

// An id of fewer (or more) parts gives empty parts instead of reading past
// the end.
nlohmann::json QNCathMoudle::parseId(const std::string& missionId) {
    nlohmann::json out = nlohmann::json::object();
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dash = missionId.find('-', start);
        parts.push_back(missionId.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    // All or nothing: "3-2-1" has three parts, so all six fields come out empty.
    if (parts.size() != 6) parts.assign(6, "");
    for (size_t i = 0; i < 6; ++i) out[kPartNames[i]] = parts[i];
    return out;
}

std::string QNCathMoudle::levelFolderName(const std::string& levelId) {
    // Only a well-formed level id reaches the file system: it names folders
    // that are then removed.
    if (levelId.size() < 2 || levelId[0] != '/') return {};
    const auto parts = parseId(levelId.substr(1));
    // Digits only, so no slash or dot can get into a folder name; at most nine of them, which fit
    // a 32-bit int.
    auto number = [&](const char* key) {
        const std::string p = text(parts[key]);
        return !p.empty() && p.size() <= 9 && p.find_first_not_of("0123456789") == std::string::npos;
    };
    // "/3-2-0-0-0-1" is returned unchanged, while "/3-2-1-0-0-1" names a unit and gives an empty
    // string.
    const bool ok = number("lesson") && number("level") && number("sex") && text(parts["unit"]) == "0" &&
                    text(parts["mission"]) == "0" && text(parts["type"]) == "0";
    return ok ? levelId : std::string();
}

int64_t QNCathMoudle::fileSizeAtPath(const std::string& path) {
    // Directories count their own size attribute, as the file system reports it.
    struct stat st {};
    // lstat measures a symbolic link itself, not its target; a path that cannot be read counts as
    // 0.
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

float QNCathMoudle::folderSizeAtPath(const std::string& path) {
    if (!sys::fileExists(path)) return 0;
    // Summed as whole bytes and converted once at the end, so small files are not lost to float
    // rounding.
    int64_t bytes = 0;
    for (const auto& sub : sys::subpaths(path)) bytes += fileSizeAtPath(sys::joinPath(path, sub));
    return static_cast<float>(static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::vector<std::shared_ptr<QNCachLevelCellItem>> QNCathMoudle::getLevelsFolder() {
    std::vector<std::shared_ptr<QNCachLevelCellItem>> out;
    JWDataManager store;
    for (const auto& row : store.getDownLoadedLevels()) {
        auto parts = parseId(text(row.value("id", nlohmann::json())));
        // Mission id "3-2-1-4-5-1" becomes level id "/3-2-0-0-0-1".
        const std::string levelId = levelFolderName("/" + text(parts["lesson"]) + "-" + text(parts["level"]) +
                                                    "-0-0-0-" + text(parts["sex"]));
        if (levelId.empty()) continue;
        const std::string size = oneDecimal(folderSizeAtPath(QNLessonDataDirectory() + levelId));
        // Tests the rounded text, so 0.04 MiB becomes "0.0" and is left out.
        if (std::stof(size) > 0) {
            out.push_back(std::make_shared<QNCachLevelCellItem>()->applyTitle(
                text(row.value("titleChs", nlohmann::json())), size, false, levelId));
        }
    }
    return out;
}

void QNCathMoudle::removeLevelFolder(const std::string& levelId) {
    const std::string id = levelFolderName(levelId);
    // An empty id would make the path below the whole data directory.
    if (id.empty()) return;
    JWDataManager store;
    const std::string levelFolder = QNLessonDataDirectory() + id;
    const std::string recordings = sys::joinPath(sys::documentsDirectory(), kRecordingsFolder) + id;
    if (sys::fileExists(levelFolder)) {
        sys::removeItem(levelFolder);
        // The store takes the id without its slash. Recordings are handled separately, so they go
        // even when the lesson folder is absent.
        store.saveAllMissionsUpdateTagToZero(id.substr(1));
    }
    if (sys::fileExists(recordings)) sys::removeItem(recordings);
}
