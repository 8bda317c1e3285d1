#pragma once
// Operation (promotion) rows of the home screen's "课间操" section, made from
// the app server's card objects: the full-width picture row (style 0, height
// from the picture's ratio) and the style-1 row (picture left; title,
// description and difficulty right).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/XTableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNOperationTableItem : public XTableViewCellItem {
public:
    std::string id, name, des, imgUrl, linkUrl, type, onlineDate, dropDate, shareImg, shareBrief;
    double imgRatio = 0;
    uint64_t style = 0;
    // The card's navigation action object ("act").
    nlohmann::json act;

    const XFieldTable& fields() const override;
    void updateWithDictionary(const nlohmann::json& dictionary) override;
    const XTableCellClass& cellClass() const override;

    // Opens a card's "act" object through the navigator that knows those
    // actions (LessonsHooks::openAct); the rows' action block calls it.
    static void openAct(const nlohmann::json& act);
};

class QNOperationTableItemStyle0 : public QNOperationTableItem {
public:
    const XTableCellClass& cellClass() const override;
    // The table's width ÷ the picture's ratio; a missing, zero or otherwise
    // unusable ratio gives the design ratio 750 × 272 instead of an
    // infinite or negative height.
    double heightForTableView(const std::shared_ptr<ui::TableView>& table) override;
};

class QNOperationTableItemStyle1 : public QNOperationTableItem {
public:
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 100; }
};

class QNOperationItemManager {
public:
    // Items in order; nothing when the argument is not an array (elements
    // that are not objects are skipped).
    static std::optional<std::vector<std::shared_ptr<QNOperationTableItem>>> itemsWithDictionaryArray(
        const nlohmann::json& cards);
    // Style 1 for "style" 1, else style 0.
    static std::shared_ptr<QNOperationTableItem> itemWithDictionary(const nlohmann::json& card);
};

class QNOperationTableCell : public XTableViewCell {
public:
    explicit QNOperationTableCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                  std::string reuseIdentifier = {});
    void layoutSubviews() override;
    std::shared_ptr<ui::View> separator;
};

class QNOperationTableCellStyle0 : public QNOperationTableCell {
public:
    explicit QNOperationTableCellStyle0(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                        std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    // A cell taken for another row stops loading the picture of the last.
    void prepareForReuse() override;
    void layoutSubviews() override;
    std::shared_ptr<ui::ImageView> imageView;
};

class QNOperationTableCellStyle1 : public QNOperationTableCell {
public:
    explicit QNOperationTableCellStyle1(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                        std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    std::shared_ptr<ui::ImageView> imageView, difficultIconView;
    std::shared_ptr<ui::Label> titleLabel, descLabel, difficultLabel;
};
