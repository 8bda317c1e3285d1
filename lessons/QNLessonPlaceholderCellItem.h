#pragma once
// A list row that stands in for content that is not there: the finished
// level list (kind 1, "null" picture) or the operations without network
// and cache (kind 2, "offline" picture), with a centred text above it.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/XTableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNLessonPlaceholderCellItem : public XTableViewCellItem {
public:
    static constexpr uint64_t kEmptyList = 1;
    static constexpr uint64_t kOffline = 2;

    std::string text;
    uint64_t placeholderType = kEmptyList;

    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 144; }
};

class QNLessonPlaceholderCell : public XTableViewCell {
public:
    explicit QNLessonPlaceholderCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                     std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> pictureView;
    std::shared_ptr<ui::Label> label;
};
