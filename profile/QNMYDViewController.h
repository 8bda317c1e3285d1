/*
 * Declares a list screen whose rows can be picked one at a time, together with the item and cell
 * types behind those rows. An item holds what a row shows, its title and whether it is selected,
 * and names its cell class; the cell receives the item and presents it through a label and an
 * image view. The screen keeps the picked item beside its bar button and the row titles.
 */
#pragma once
// The satisfaction survey: how willing the learner is to
// recommend the app, from 10 down to 0. The answer goes out as analytics
// events only.
#include <memory>
#include <string>
#include <vector>

#include "app/QNRoutes.h"
#include "kit/XNavigationController.h"
#include "kit/XTableViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNSatisfyTableCellItem : public XTableCellGroupStyleItem {
public:
    std::string title;
    // A new row starts unselected, so a screen that wants a choice made beforehand has to set this
    // itself.
    bool selected = false;
    const XTableCellClass& cellClass() const override;
    // Fixed at 48 whatever the table's width, so a title has to fit that height.
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 48; }
};

class QNSatisfyTableCell : public XTableGroupStyleCell {
public:
    explicit QNSatisfyTableCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                std::string reuseIdentifier = {});
    void layoutSubviews() override;
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::ImageView> selectImageView;
};

class QNMYDViewController : public XListTableViewController {
public:
    static constexpr const char* kRoute = routes::kSatisfy;
    static constexpr const char* kTitle = "满意度调查";
    static constexpr const char* kSubmitTitle = "提交";
    // The embedded newline needs a view that can show at least two lines.
    static constexpr const char* kQuestion = "您在多大程度上愿意向您的朋友\n推荐Sunfall?";
    static constexpr const char* kThanks = "感谢支持,您的评分已提交成功!";
    static const std::vector<std::string>& titles();

    bool hasQNNavigationBar() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }

    void viewDidLoad() override;
    void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item, const std::shared_ptr<ui::TableView>& table,
                         std::optional<ui::IndexPath> index) override;
    void sendMYD();
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index);
    void dismiss();

    std::shared_ptr<XNavigationBarButton> sendBtn;
    std::vector<std::string> dataList;
    // Null until a row is picked, so code that reads it must allow for no choice.
    std::shared_ptr<QNSatisfyTableCellItem> selectedItem;
};
