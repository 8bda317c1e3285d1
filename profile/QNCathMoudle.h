#pragma once
// What the app keeps on the device per level (the unpacked mission packages
// and the drill's recordings): storage figures, the levels holding data
// with their sizes, and removal of a level's data. Keeps no state; every
// call reads the disk and the lesson database afresh.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "profile/QNCachLevelCellItem.h"

class QNCathMoudle {
public:
    // {"totalSpace": GiB "%0.1f", "freeSpace": GiB "%0.1f"} of the file
    // system holding Documents ("0.0" each when it cannot be read).
    static nlohmann::json getStorageInfo();
    // "lesson", "level", "unit", "mission", "type", "sex" of a mission id;
    // empty texts for an id that is not one.
    static nlohmann::json parseId(const std::string& missionId);
    // Levels whose folder holds 0.05 MiB or more, in the database's order.
    static std::vector<std::shared_ptr<QNCachLevelCellItem>> getLevelsFolder();
    // MiB of everything under path (directory entries count their own size).
    static float folderSizeAtPath(const std::string& path);
    // Bytes; 0 when nothing is there.
    static int64_t fileSizeAtPath(const std::string& path);
    // Removes the level's folders and marks its missions as not downloaded.
    // Ignores an id that is not "/<lesson>-<level>-0-0-0-<sex>".
    static void removeLevelFolder(const std::string& levelId);

    // "/<lesson>-<level>-0-0-0-<sex>" when levelId has that form with
    // decimal parts, else empty.
    static std::string levelFolderName(const std::string& levelId);
};
