#pragma once
// The 300 × 80 card of one level on the studying-courses screen: up to three
// coloured tags (lock tag, difficulty, operation status), the title, and a
// coloured ring with an icon and the level's progress, with the finished
// count or what must be finished before the level opens.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lessons/QNRingProgressView.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class QNLevelsCell : public ui::View {
public:
    explicit QNLevelsCell(const nlohmann::json& cellInfo);

    // The content view built from the row.
    std::shared_ptr<ui::View> generateTagtext();
    // "需要学完" followed by "%@个%@" (count, key) for each key:count pair.
    static std::string getDependonData(const std::string& dependOn);
    // The colour of a tag text; none for texts outside the table.
    static std::optional<ui::Color> tagColor(const std::string& tag);

    const std::shared_ptr<ui::View>& ringProgress() const { return ringProgress_; }
    void setRingProgress(std::shared_ptr<ui::View> ring) { ringProgress_ = std::move(ring); }

    // What was built, for the screen and for tests.
    std::vector<std::shared_ptr<ui::Label>> tagLabels;
    std::vector<std::shared_ptr<ui::View>> tagDots;
    std::shared_ptr<ui::Label> titleLabel, lineLabel;
    std::shared_ptr<ui::ImageView> iconView;
    std::shared_ptr<QNRingProgressView> progressView;

private:
    nlohmann::json info_;
    std::shared_ptr<ui::View> ringProgress_;
};
