/*
 * Builds the settings list and carries out what its rows ask for. The screen produces items, each
 * item names its cell class, and the cell copies the item's values into its views and places them
 * during layout. A tapped row either follows a route or runs a block that calls one of the
 * screen's row actions. Logging out passes through an alert, clears the stored account and returns
 * to the first screen. The store page and app sharing are static, so other screens can use them
 * without this one.
 */
#include "profile/QNSettingViewController.h"

#include "QNPushServer/QNPushClient.h"
#include "app/QNAuthServer.h"
#include "app/QNCredentialStore.h"
#include "app/QNDotManager.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "app/StorePages.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "kit/XNavigator.h"
#include "platform/sys/Device.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNFeedbackKit.h"
#include "app/QNLogManager.h"
#include "profile/QNShareKit.h"

namespace {

constexpr ui::CGFloat kRowInset = 15;
constexpr ui::CGFloat kFooterHeight = 150;
// Where the share picture lives: the maker's static content host.
constexpr const char* kStaticHostKey = "SFStaticContentHost";
constexpr const char* kDefaultStaticHost = "https://oimage.doroz.com";
constexpr const char* kSharePicturePath = "/vud/sunfall/share/share_app.jpg";
constexpr const char* kWeiboPage = "https://weibo.example/ziduderirezarovi";

// Gives null when the screen is gone or is of another type. The row blocks, the back button and
// the logout alert all go through it, so a late tap does nothing.
std::shared_ptr<QNSettingViewController> settingScreen(const std::weak_ptr<ui::ViewController>& weak) {
    return std::dynamic_pointer_cast<QNSettingViewController>(weak.lock());
}

}  // namespace

// ---- rows ----

const XTableCellClass& QNSettingHeaderViewItem::cellClass() const { return xCellClass<QNSettingTableHeaderView>(); }

// Returns the item under its own type so that calls can be chained. shared_from_this() needs the
// item to be owned by a shared pointer already, so make items with make_shared.
std::shared_ptr<QNSettingHeaderViewItem> QNSettingHeaderViewItem::applyTitle(const std::string& t) {
    title = t;
    return std::static_pointer_cast<QNSettingHeaderViewItem>(shared_from_this());
}

QNSettingTableHeaderView::QNSettingTableHeaderView(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    setCellBackgroundColor(ui::Color::clear());
    selectionStyle = 0;
    titleLable = std::make_shared<ui::Label>();
    titleLable->setFont(XSystemFont(14));
    titleLable->setTextColor(XColorWithHex(palette::kBrandGreenVariant));
    titleLable->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(titleLable);
}

void QNSettingTableHeaderView::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    if (auto header = std::dynamic_pointer_cast<QNSettingHeaderViewItem>(item)) titleLable->setText(header->title);
    // The new title has another width, so the label must be measured again in layoutSubviews.
    setNeedsLayout();
}

void QNSettingTableHeaderView::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    // Measured before it is placed, since the bottom edge is worked out from the label's height.
    // In a row 40 high the title ends at 34.
    titleLable->sizeToFit();
    setLeft(*titleLable, kRowInset);
    setBottom(*titleLable, height(*this) - 6);
}

const XTableCellClass& QNSettingBasicCellItem::cellClass() const { return xCellClass<QNSettingBasicCell>(); }

std::shared_ptr<QNSettingBasicCellItem> QNSettingBasicCellItem::applyTitle(const std::string& t) {
    title = t;
    return std::static_pointer_cast<QNSettingBasicCellItem>(shared_from_this());
}

std::shared_ptr<QNSettingBasicCellItem> QNSettingBasicCellItem::applyShowIndicator(bool show) {
    showIndicator = show;
    return std::static_pointer_cast<QNSettingBasicCellItem>(shared_from_this());
}

QNSettingBasicCell::QNSettingBasicCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    setCellBackgroundColor(ui::Color::clear());
    selectionStyle = 0;
    // Both pictures are loaded here, so a highlight only switches between them in setHighlighted.
    bgView = std::make_shared<ui::ImageView>(stretchedImageNamed("setting_cell_bg.png"));
    bgView->highlightedImage = stretchedImageNamed("setting_cell_bg_h.png");
    contentView()->addSubview(bgView);
    titleLabel = std::make_shared<ui::Label>();
    titleLabel->setFont(XSystemFont(16));
    titleLabel->setTextColor(XColorWithHex(palette::kTitleText));
    titleLabel->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(titleLabel);
    indicatorView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("setting_indicator.png"));
    indicatorView->setHidden(true);
    contentView()->addSubview(indicatorView);
}

// Changes the background picture alone; title and indicator look the same while the row is
// pressed.
void QNSettingBasicCell::setHighlighted(bool highlighted) { bgView->setHighlighted(highlighted); }

void QNSettingBasicCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto basic = std::dynamic_pointer_cast<QNSettingBasicCellItem>(item);
    // An item of another type leaves the title and indicator from the previous item in place.
    if (!basic) return;
    titleLabel->setText(basic->title);
    // Set in both directions, because a reused cell may still show the indicator of the row it
    // served before.
    indicatorView->setHidden(!basic->showIndicator);
    setNeedsLayout();
}

void QNSettingBasicCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::Rect content = contentView()->bounds();
    // Half a point is left free above and below, so a row 47 high gets a picture 46 high and two
    // neighbouring rows stand one point apart.
    bgView->setFrame(ui::Rect(content.origin.x, content.origin.y + 0.5, content.size.width, content.size.height - 1));
    titleLabel->sizeToFit();
    setLeft(*titleLabel, kRowInset);
    setCenterY(*titleLabel, content.size.height / 2);
    // A hidden indicator is not placed; setTableViewCellItem asks for a new layout whenever it may
    // have become visible.
    if (!indicatorView->hidden()) {
        setCenterY(*indicatorView, content.size.height / 2);
        setRight(*indicatorView, content.size.width - kRowInset);
    }
}

std::shared_ptr<QNSettingRemindCellItem> QNSettingRemindCellItem::applyOn(bool value) {
    on = value;
    return std::static_pointer_cast<QNSettingRemindCellItem>(shared_from_this());
}

const XTableCellClass& QNSettingRemindCellItem::cellClass() const { return xCellClass<QNSettingRemindCell>(); }

QNSettingRemindCell::QNSettingRemindCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : QNSettingBasicCell(style, std::move(reuseIdentifier)) {
    descLabel = std::make_shared<ui::Label>();
    descLabel->setFont(XSystemFont(14));
    descLabel->setBackgroundColor(ui::Color::clear());
    descLabel->setTextColor(XColorWithHex(palette::kHintText));
    descLabel->setText(kDescription);
    contentView()->addSubview(descLabel);
    switchButton = std::make_shared<ui::Switch>();
    // The switch takes its position from the user defaults when the cell is built. With nothing
    // stored it stands on, so the null check must come before the stored flag is read.
    const auto stored = sys::UserDefaults::standard().objectForKey(kPushStateKey);
    switchButton->setOn(stored.is_null() ? true : sys::UserDefaults::standard().boolForKey(kPushStateKey));
    // The cell owns the switch, so the switch never outlives this.
    switchButton->addTarget(ui::ValueChanged, [this](ui::Control& c) { switchButtonAction(static_cast<ui::Switch&>(c)); });
    contentView()->addSubview(switchButton);
}

void QNSettingRemindCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    // The title is written into the item before the base class copies it to the label; in the
    // other order the row would show whatever title the item had before.
    if (auto remind = std::dynamic_pointer_cast<QNSettingRemindCellItem>(item)) remind->title = QNSettingRemindCellItem::kTitle;
    QNSettingBasicCell::setTableViewCellItem(item);
}

void QNSettingRemindCell::layoutSubviews() {
    // The base layout has to run first, because the description is fitted between the title it
    // places and the switch.
    QNSettingBasicCell::layoutSubviews();
    const ui::Size content = contentView()->bounds().size;
    switchButton->sizeToFit();
    setRight(*switchButton, content.width - kRowInset);
    setCenterY(*switchButton, content.height / 2);
    // The description gets the gap less ten points, five on each side. With the title ending at 79
    // and the switch starting at 240 it may be 151 wide, from 84 to 235. A gap that is too small
    // gives zero, not a negative width.
    sizeToFitSize(*descLabel, ui::Size{std::max(0.0, left(*switchButton) - right(*titleLabel) - 10), content.height});
    setLeft(*descLabel, right(*titleLabel) + 5);
    setCenterY(*descLabel, centerY(*titleLabel));
}

// Switching on asks the push client to register the device again; off only
// records the choice.
void QNSettingRemindCell::switchButtonAction(ui::Switch& sender) {
    // Sent for both directions of the switch, and the event does not say which.
    QNAnalyticsKit::shared().event("setting_reminder");
    if (sender.isOn()) QNPushClient::sharedInstance()->registerDeviceToken();
    auto& defaults = sys::UserDefaults::standard();
    defaults.setBool(sender.isOn(), kPushStateKey);
    defaults.synchronize();
}

// ---- the screen ----

const std::vector<std::string>& QNSettingViewController::logoutKeys() {
    // Built on first use and never destroyed, so the reference stays valid until the program ends.
    // The list may hold credential keys too; signOut sorts those out.
    static const auto& keys = *new std::vector<std::string>{
        QNAuthServer::kCredentialKey, QNAuthServer::kImageURLBigKey, QNAuthServer::kLocalImageBigKey,
        QNAuthServer::kUserNameKey,   QNAuthServer::kImageURLKey,    QNAuthServer::kFromKey,
        QNAuthServer::kUserIdKey,     kQNCopyVersionKey};
    return keys;
}

std::string QNSettingViewController::appStoreURL() { return storepages::appPage(); }
std::string QNSettingViewController::productSiteURL() { return QNServerConfig::productWebHost(); }
std::string QNSettingViewController::weiboPageURL() { return kWeiboPage; }

std::string QNSettingViewController::sharePictureURL() {
    // The path starts with a slash, so the configured host is expected without one at its end,
    // like the default.
    return QNServerConfig::baseURL(kStaticHostKey, kDefaultStaticHost) + kSharePicturePath;
}

void QNSettingViewController::viewDidLoad() {
    setTitle(kTitle);
    QNListTableViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    if (auto back = backButton()) {
        // The button's earlier targets are removed so that a tap runs only this screen's
        // dismiss(), which empties the list before leaving.
        back->removeAllTargets();
        back->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto s = settingScreen(weak)) s->dismiss();
        });
    }
    auto root = view();
    root->setBackgroundColor(XColorWithHex(palette::kTableGrey));
    auto table = tableView();
    table->setBackgroundColor(XColorWithHex(palette::kTableGrey));
    table->separatorStyle = ui::SeparatorStyle::None;
    table->showsVerticalScrollIndicator = false;
    const ui::Rect b = root->bounds();
    // Eight points are free on each side and 66 at the top, where the bar lies: a view of 320 by
    // 568 gives a table of 304 by 502.
    table->setFrame(ui::Rect(b.origin.x + 8, b.origin.y + 66, b.size.width - 16, b.size.height - 66));
    // Must come after the frame is set, since the footer takes its width from the table.
    table->setTableFooterView(generateTableFooterView());
    setItems(generateTableData());
    // Keeps the bar above the table, whatever order they were added in.
    if (qnNavigationBar) root->bringSubviewToFront(qnNavigationBar);
}

// The row blocks hold the screen: dropping the items lets it go.
void QNSettingViewController::dismiss() {
    setItems({});
    ::dismiss(*this);
}

std::vector<XTableSection> QNSettingViewController::generateTableData() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Turns a row action into a tap block. It holds the screen weakly and looks it up at each tap,
    // so an action runs only while the screen exists.
    auto block = [weak](void (QNSettingViewController::*action)()) {
        return [weak, action](const std::shared_ptr<ui::TableView>&, const std::any&) {
            if (auto s = settingScreen(weak)) (s.get()->*action)();
        };
    };
    auto header = [](const char* t) { return std::make_shared<QNSettingHeaderViewItem>()->applyTitle(t); };
    auto basic = [](const char* t, bool indicator) {
        return std::make_shared<QNSettingBasicCellItem>()->applyTitle(t)->applyShowIndicator(indicator);
    };
    auto route = [](const char* path) {
        auto action = ui::URLAction::actionWithURLPath(path);
        action->applyAnimated(true);
        return action;
    };
    // The order here is the order on screen. Group titles are plain rows in a single section, so
    // adding or removing one shifts the index of every row after it. Rows that open another screen
    // carry a route; rows that need code of this screen carry a block.
    XTableItems rows = {
        header("账户"),
        basic("退出账号", false)->applyActionBlock(block(&QNSettingViewController::logoutAction)),
        header("基本设置"),
        std::make_shared<QNSettingRemindCellItem>()->applyOn(true),
        basic("清理缓存", true)->applyAction(route(routes::kCacheManage)),
        header("产品改进"),
        basic("满意度调查", true)->applyAction(route(routes::kSatisfy)),
        basic("意见反馈", true)->applyActionBlock(block(&QNSettingViewController::feedbackAction)),
        header("其他"),
        basic("评分支持下吧", true)->applyActionBlock(block(&QNSettingViewController::rateAction)),
        basic("推荐给朋友", true)->applyActionBlock(block(&QNSettingViewController::shareAction)),
        basic("关于Sunfall", true)->applyAction(route(routes::kAbout)),
    };
    return {XTableSection(rows)};
}

std::shared_ptr<ui::View> QNSettingViewController::generateTableFooterView() {
    auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, width(*tableView()), kFooterHeight));
    footer->setBackgroundColor(ui::Color::clear());
    auto picture = std::make_shared<ui::ImageView>(ui::Image::imageNamed("setting_image_team"));
    // The picture is sized before it is placed, as the motto's position is then taken from the
    // picture's right edge and centre.
    picture->sizeToFit();
    setLeft(*picture, 15);
    setCenterY(*picture, kFooterHeight / 2);
    footer->addSubview(picture);
    auto motto = std::make_shared<ui::Label>();
    motto->setFont(XSystemFont(14));
    motto->setTextColor(XColorWithHex(palette::kMutedText));
    // Zero lifts the line limit; the motto contains a newline and needs two lines.
    motto->setNumberOfLines(0);
    motto->setText(kMotto);
    motto->sizeToFit();
    setCenterY(*motto, centerY(*picture));
    setLeft(*motto, right(*picture) + 5);
    footer->addSubview(motto);
    return footer;
}

std::shared_ptr<ui::Image> QNSettingViewController::imageWithColor(const ui::Color& color) {
    // The leading :: picks the free function of the same name; without it the method would call
    // itself without end.
    return ::imageWithColor(color);
}

void QNSettingViewController::logoutAction() {
    QNLogManager::log("setting_logout");
    // Only asks. Nothing is cleared until the answer reaches alertViewClickedButtonAtIndex, where
    // index 1 is the confirming button.
    auto alert = std::make_shared<ui::AlertView>("提示", "确认退出？", "否", std::vector<std::string>{"是"});
    // The answer handler checks this tag as well as the button index, so the two places must
    // agree.
    alert->tag = 0;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    alert->onClick = [weak](ui::AlertView& a, int index) {
        if (auto s = settingScreen(weak)) s->alertViewClickedButtonAtIndex(a, index);
    };
    alert->show();
}

void QNSettingViewController::signOut() {
    // The account service's logout removes every cookie and every credential
    // value (the credential among them); the plain account keys are blanked
    // here, so the learner counts as logged out and the next loading copies
    // the bundle's resources again and imports the course into the next
    // learner's lesson database.
    QNAuthServer::sharedInstance().logout();
    auto& defaults = sys::UserDefaults::standard();
    // Keys that belong to the credential store are skipped. The others are overwritten with an
    // empty string, not removed, so an entry remains under each.
    for (const auto& key : logoutKeys())
        if (!QNCredentialStore::isCredentialKey(key)) defaults.setObject("", key);
    defaults.synchronize();
}

void QNSettingViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (alert.tag != 0 || index != 1) return;
    // The account is cleared before the screen changes, so the first screen comes back with the
    // learner already logged out.
    signOut();
    QNAnalyticsKit::shared().eventLabel("setting_logout", "");
    auto navigator = XNavigator::navigator();
    // The target is found by comparing type names with kFirstScreenClass, so renaming that class
    // without changing the constant would break the match, and the compiler would not notice.
    XNavigator::popToViewControllerWithClass(
        *navigator, [](const ui::ViewController& vc) { return xTypeName(typeid(vc)) == kFirstScreenClass; }, true);
}

void QNSettingViewController::feedbackAction() {
    // From system version 9 on, feedback goes by way of an alert that offers the Weibo page; below
    // that the feedback kit checks for replies and shows its own screen.
    if (sys::Device::current().systemVersionNumber() >= 9) {
        auto alert = std::make_shared<ui::AlertView>("求反馈", kWeiboFeedbackMessage, "知道了",
                                                     std::vector<std::string>{"去微博反馈"});
        // Captures nothing, because weiboPageURL() is static, so the answer works even if this
        // screen is gone. Index 0 just closes the alert.
        alert->onClick = [](ui::AlertView&, int index) {
            if (index == 1)
                openWithQueryAnimated(routes::kOperationInfo, {{"URL", weiboPageURL()}, {"Title", "Sunfall"}},
                                      true);
        };
        alert->show();
    } else {
        const std::string key = QNServerConfig::feedbackAppKey();
        QNFeedbackKit::shared().checkReplies(key);
        QNFeedbackKit::shared().showFeedbackScreen(*this, key);
    }
    // Reached on both paths and not tied to the alert's answer: asking for feedback is enough to
    // hide the dot.
    QNDotManager::sharedInstance()->beHidden();
}

void QNSettingViewController::rateAction() { openStorePage(); }

void QNSettingViewController::openStorePage() {
    // An address that does not parse is passed over silently, and nothing opens.
    if (auto url = sys::Url::parse(appStoreURL())) ui::Application::openURL(*url);
}

void QNSettingViewController::shareAction() {
    QNLogManager::log("setting_share");
    shareTheApp();
}

void QNSettingViewController::shareTheApp() {
    // The platform data is set on the shared kit before the sheet is presented, so it is in place
    // when a target is picked.
    auto& kit = QNShareKit::shared();
    const std::string site = productSiteURL();
    for (const char* target : {QNShareKit::kQQ, QNShareKit::kQzone, QNShareKit::kWeChatSession, QNShareKit::kWeChatTimeline})
        kit.setPlatformData(target, {{"url", site}});
    // This target gets its link inside the text, not as a separate url. Site and page name are
    // joined directly, so the site address has to end with a slash.
    kit.setPlatformData(QNShareKit::kSina, {{"text", std::string(kShareText) + site + "lorix.html"}});
    // The sheet waits for the picture; without one it shows none.
    QNShareKit::Sheet sheet;
    sheet.text = kShareText;
    sheet.image = QNShareKit::pictureAt(sharePictureURL());
    sheet.targets = QNShareKit::kAppSheetTargets;
    sheet.appKey = QNServerConfig::feedbackAppKey();
    // The sheet is moved into the kit, so it must be filled in completely before this call and not
    // read after it.
    kit.presentSheet(std::move(sheet));
}
