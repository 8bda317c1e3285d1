/*
 * Fills a cache list row with its level's title, size text, tick and folder id in one chained
 * call, and gives the row its fixed height.
 */
#include "profile/QNCachLevelCellItem.h"

std::shared_ptr<QNCachLevelCellItem> QNCachLevelCellItem::applyTitle(std::string t, std::string s, bool isSelected,
                                                                     std::string id) {
    title = std::move(t);
    size = std::move(s);
    selected = isSelected;
    levelId = std::move(id);
    return std::static_pointer_cast<QNCachLevelCellItem>(shared_from_this());
}

double QNCachLevelCellItem::heightForTableView(const std::shared_ptr<ui::TableView>&) { return kRowHeight; }
