#pragma once
// The list model of one level (a lesson_info row of the level kind) and its
// 128-point row: title, status line, category and a progress ring.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/XTableViewCell.h"
#include "lessons/QNLessonInfoItem.h"
#include "lessons/QNRingProgressView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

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

    static QNRingTheme progressTheme();
    static QNRingTheme progressThemeForShoot();

    std::shared_ptr<ui::Label> titleLabel, descLabel, difficultLabel;
    std::shared_ptr<ui::ImageView> difficultIconView, imageView;
    std::shared_ptr<QNRingProgressView> progressView;
    std::shared_ptr<ui::View> separator;
};
