#pragma once
// The app group container shared with the Today widget: a PNG snapshot of
// the learner's current level card and the id of the mission it leads to.
// The widget builds this class too; this is the one definition of the format.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class QNGroupManager {
public:
    static constexpr const char* kGroupIdentifier = "group.mirelo.sunfall";
    static constexpr const char* kCardShootPath = "Library/Caches/card_shoot_image";
    static constexpr const char* kMissionIDKey = "group_ext_mission_id";

    // The container folder; nothing when the group is not available.
    static std::optional<std::string> groupRoot();
    // groupRoot + "Library/Caches/card_shoot_image".
    static std::optional<std::string> cardShootPath();

    // Draws the view at the main screen's scale (not opaque) and writes the
    // PNG atomically; nil (nullptr) deletes the snapshot.
    static void saveCardShoot(const std::shared_ptr<ui::View>& view);
    // Stores the id under "group_ext_mission_id" in the group's defaults
    // suite; nothing (nullopt) removes the key.
    static void saveMissionID(const std::optional<std::string>& missionID);
    static std::optional<std::string> missionID();
    // The snapshot at scale 1 (points equal pixels); nullptr when none.
    static std::shared_ptr<ui::Image> cardShoot();

    // The view drawn at scale: its background colour (with the view's alpha)
    // over a transparent image of frame size x scale pixels.
    static std::shared_ptr<ui::Image> renderView(const ui::View& view, double scale);
};
