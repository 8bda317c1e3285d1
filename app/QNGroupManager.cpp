/*
 * Passes a card picture and a mission id through the app group container: the picture as a PNG
 * file, the id in the group's defaults suite. Every save and load first goes through groupRoot, so
 * without a group the saves do nothing and the loads return nothing.
 */
#include "app/QNGroupManager.h"

#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Snapshot.h"

std::optional<std::string> QNGroupManager::groupRoot() {
    const std::string root = sys::appGroupContainer(kGroupIdentifier);
    // An empty path means no container; turning it into nullopt keeps callers from joining a file
    // name to it.
    if (root.empty()) return std::nullopt;
    return root;
}

std::optional<std::string> QNGroupManager::cardShootPath() {
    auto root = groupRoot();
    if (!root) return std::nullopt;
    return sys::joinPath(*root, kCardShootPath);
}

std::shared_ptr<ui::Image> QNGroupManager::renderView(const ui::View& view, double scale) {
    // The widget shows this picture as the learner saw the row: the whole
    // view with its subviews and text, not just its background.
    return ui::renderView(view, scale);
}

void QNGroupManager::saveCardShoot(const std::shared_ptr<ui::View>& view) {
    auto path = cardShootPath();
    if (!path) return;
    // No view means no card, so the old picture is deleted rather than left to show a stale level.
    if (!view) {
        sys::removeItem(*path);
        return;
    }
    const auto png = renderView(*view, ui::Screen::scale())->pngData();
    // The parent folders may not exist yet in the container, and the write needs them.
    sys::createDirectory(sys::deletingLastPathComponent(*path), true);
    sys::writeFileAtomically(*path, std::string(png.begin(), png.end()));
}

void QNGroupManager::saveMissionID(const std::optional<std::string>& missionID) {
    if (!groupRoot()) return;
    auto& suite = sys::UserDefaults::suite(kGroupIdentifier);
    if (missionID) suite.setObject(*missionID, kMissionIDKey);
    else suite.removeObjectForKey(kMissionIDKey);
    suite.synchronize();
}

std::optional<std::string> QNGroupManager::missionID() {
    if (!groupRoot()) return std::nullopt;
    return sys::UserDefaults::suite(kGroupIdentifier).stringForKey(kMissionIDKey);
}

std::shared_ptr<ui::Image> QNGroupManager::cardShoot() {
    auto path = cardShootPath();
    if (!path) return nullptr;
    auto data = sys::readFile(*path);
    if (!data) return nullptr;
    // The file carries no scale to this call, so a 100 point wide view saved at scale 2 comes back
    // 200 points wide.
    return ui::Image::imageWithData(std::vector<uint8_t>(data->begin(), data->end()));
}
