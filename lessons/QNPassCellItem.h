#pragma once
// One mission row of the pass screen. The item owns the mission's badge for
// its whole life; a cell only borrows it while it shows the row, so the badge
// and any download it runs survive the row scrolling out of view.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/Palette.h"
#include "kit/XTableViewCell.h"
#include "kit/XTableViewCellItem.h"
#include "platform/ui/Label.h"

class QNPassView;

// The integer at `key` of a pass row, however the row spells it (number,
// boolean or numeric text); 0 when absent or unreadable.
std::int64_t passRowInteger(const nlohmann::json& row, const char* key);

class QNPassCellItem : public XTableViewCellItem {
public:
    // row: the mission's lesson_info row; index: its 1-based number.
    static std::shared_ptr<QNPassCellItem> create(const nlohmann::json& row, int32_t index);

    std::string titleChs;
    std::string titleEng;
    std::string missionId;
    nlohmann::json passData;
    int32_t index = 0;
    bool isLock = false;  // true when the mission is unlocked
    bool finished = false;
    std::shared_ptr<QNPassView> passView;

    // Takes a fresh row (lock state, score) and redraws the badge; the titles stay.
    void reloadData(const nlohmann::json& row);
    double heightForTableView(const std::shared_ptr<ui::TableView>& table) override;
    const XTableCellClass& cellClass() const override;
};

class QNPassBasicCell : public XTableViewCell {
public:
    static constexpr int kLineColor = 0xE8E8E8;
    static constexpr int kFinishedLineColor = 0x5CBA0C;

    // The reuse identifier is always empty, so rows never come back from the
    // reuse queue and each display builds a new cell.
    explicit QNPassBasicCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             const std::string& reuseIdentifier = {});

    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    void prepareForReuse() override;

    std::shared_ptr<ui::Label> titleChsLabel;
    std::shared_ptr<ui::Label> titleEngLabel;
    std::shared_ptr<ui::View> finishedLine;
    std::weak_ptr<QNPassView> passView;
};
