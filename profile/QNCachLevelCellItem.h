#pragma once
// One level in the cache list: its title, its folder size and whether the
// learner ticked it.
#include <memory>
#include <string>

#include "kit/XTableViewCellItem.h"

class QNCachLevelCellItem : public XTableCellGroupStyleItem {
public:
    static constexpr double kRowHeight = 50;

    std::shared_ptr<QNCachLevelCellItem> applyTitle(std::string title, std::string size, bool isSelected,
                                                    std::string levelId);
    double heightForTableView(const std::shared_ptr<ui::TableView>& table) override;
    // QNCachLevelBasicCell, of the cache cleaning screen.
    const XTableCellClass& cellClass() const override;

    std::string title;
    std::string size;      // MiB, "%0.1f"
    bool selected = false;
    std::string levelId;   // "/<lesson>-<level>-0-0-0-<sex>"
};
