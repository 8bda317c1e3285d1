#pragma once
// The settings screen: a grouped list of fixed rows under
// the kit's bar: log out, the study reminder switch, cache cleaning, the
// satisfaction survey, feedback, rating, recommending the app and about,
// with a picture and a motto below.
#include <memory>
#include <string>
#include <vector>

#include "app/QNRoutes.h"
#include "kit/XTableViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "kit/ViewControllerAnalysis.h"

class QNSettingHeaderViewItem : public XTableViewCellItem {
public:
    std::string title;
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 40; }
    std::shared_ptr<QNSettingHeaderViewItem> applyTitle(const std::string& t);
};

class QNSettingTableHeaderView : public XTableViewCell {
public:
    explicit QNSettingTableHeaderView(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                      std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    std::shared_ptr<ui::Label> titleLable;
};

class QNSettingBasicCellItem : public XTableViewCellItem {
public:
    std::string title;
    bool showIndicator = false;
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 47; }
    std::shared_ptr<QNSettingBasicCellItem> applyTitle(const std::string& t);
    std::shared_ptr<QNSettingBasicCellItem> applyShowIndicator(bool show);
};

class QNSettingBasicCell : public XTableViewCell {
public:
    explicit QNSettingBasicCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    // The cell's own look; the row's highlight with its animation flag stays as it is.
    using XTableViewCell::setHighlighted;
    void setHighlighted(bool highlighted);
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::ImageView> bgView, indicatorView;
};

class QNSettingRemindCellItem : public QNSettingBasicCellItem {
public:
    static constexpr const char* kTitle = "学习提醒";
    bool on = false;
    bool isOn() const { return on; }
    std::shared_ptr<QNSettingRemindCellItem> applyOn(bool value);
    const XTableCellClass& cellClass() const override;
};

class QNSettingRemindCell : public QNSettingBasicCell {
public:
    static constexpr const char* kPushStateKey = "QNPushState";
    static constexpr const char* kDescription = "让我们一起坚持";
    explicit QNSettingRemindCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                 std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    void switchButtonAction(ui::Switch& sender);
    std::shared_ptr<ui::Label> descLabel;
    std::shared_ptr<ui::Switch> switchButton;
};

class QNSettingViewController : public QNListTableViewController, public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kSetting;
    static constexpr const char* kTitle = "设置";
    // The screen a confirmed logout returns to.
    static constexpr const char* kFirstScreenClass = "QNFirstViewController";
    static constexpr const char* kMotto = "This is not just an app.\nThis is a new world.";
    static constexpr const char* kShareText =
        "推荐一个很好玩的英语学习工具——Sunfall。里面那只lorix超萌贱。一起来玩吧!";
    static constexpr const char* kWeiboFeedbackMessage =
        "iOS9的小伙伴们，有任何问题请去新浪微博反馈，@Sunfall～萌妹子会接待你嗒～";
    // The account keys a logout blanks in the user defaults.
    static const std::vector<std::string>& logoutKeys();
    // What a confirmed logout does to the stored account: the account
    // service's logout, then the account keys blanked and synchronised.
    static void signOut();

    bool hasQNNavigationBar() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    std::string viewNameForAnalysis() const override { return "SettingView"; }

    void viewDidLoad() override;
    void dismiss();
    std::vector<XTableSection> generateTableData();
    std::shared_ptr<ui::View> generateTableFooterView();
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index);
    static std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);

    // Row actions.
    void logoutAction();
    void feedbackAction();
    void rateAction();
    void shareAction();
    // Recommends the app: the product site to every target, the share text
    // and the app's picture on the sheet (the achievements screen shares
    // the same way).
    static void shareTheApp();

    // Opens the app's store page.
    static void openStorePage();
    // The app's store page, the product site and the product's Weibo page.
    static std::string appStoreURL();
    static std::string productSiteURL();
    static std::string weiboPageURL();
    static std::string sharePictureURL();
};
