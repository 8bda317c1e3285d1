#pragma once
// The list model of one level (a lesson_info row of the level kind) and its
// 128-point row: title, status line, category and a progress ring.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/XTableViewCell.h"
#include "lessons/QNLessonInfoItem.h"
#include "lessons/QNRingProgressView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNLevelLockPopover;
class XLabel;

// One requirement of a locked level: finish `count` of category `key`.
struct QNLessonRequirement {
    std::string key, count;
};

class QNLessonTableCellItem : public XTableViewCellItem {
public:
    // The row's columns; total and finished refreshed from the database.
    QNLessonInfoItem info;
    // The row dictionary the item was made from (handed on in queries).
    nlohmann::json row;

    static std::shared_ptr<QNLessonTableCellItem> create(const nlohmann::json& row);
    // The items of row dictionaries, in order.
    static std::vector<std::shared_ptr<QNLessonTableCellItem>> arrayWithDictionaryArray(
        const std::vector<nlohmann::json>& rows);

    // total and finished from the level's progress in the lesson database.
    void updateProgress();
    // The popover of a course that is not open yet, at its first step.
    void showPopover();
    // A tap on a locked level: the row's status line blinks and the lock
    // popover asks whether to look into the level anyway.
    void lockedTap();

    // The lock popover last shown for this level.
    std::shared_ptr<QNLevelLockPopover> LockPopover;

    // The requirements of a dependOn text "key:count,key:count", in order;
    // pairs without a key or a whole count are left out.
    static std::vector<QNLessonRequirement> requirements(const std::string& dependOn);

    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 128; }
};

class QNLessonTableCellView : public XTableViewCell {
public:
    explicit QNLessonTableCellView(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                   std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    // The Today widget's colours: white title and status line, light ring.
    void prepareForExtensionShoot();
    // Blinks the status line orange and grey over 0.6 s.
    void hilightDesc();
    // Shows the lock hint of a dependOn text in the status line.
    void applyLockHint(const std::string& dependOn);

    // The category's picture in the downloaded resources ("<name>.png", or
    // "<name>_small.png" for the small size); none when missing or when the
    // name is not a plain file name.
    static std::shared_ptr<ui::Image> imageForCatagory(const std::string& category, bool large);

    static QNRingTheme progressTheme();
    static QNRingTheme progressThemeForShoot();

    std::shared_ptr<ui::Label> titleLabel, difficultLabel;
    // The status line: text with inline category pictures.
    std::shared_ptr<XLabel> descLabel;
    std::shared_ptr<ui::ImageView> difficultIconView, imageView;
    std::shared_ptr<QNRingProgressView> progressView;
    std::shared_ptr<ui::View> separator;
};
