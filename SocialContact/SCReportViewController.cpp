#include "SocialContact/SCReportViewController.h"

#include <algorithm>

#include "SocialContact/SCTheme.h"
#include "kit/ColorHelper.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/XNavigator.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "profile/QNStats.h"

namespace {

constexpr const char* kReasons[] = {"色情低俗", "谣言", "诱导分享", "政治敏感", "其他（收集隐私信息等）",
                                    "侵权举报（诽谤、抄袭、冒用）"};
constexpr double kMargin = 18;

ui::Color reportTextColour() { return SCGray(34); }

std::shared_ptr<XLabel> reportLabel(double size, const ui::Color& colour) {
    auto label = XLabel::create();
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(colour);
    label->setBackgroundColor(ui::Color::clear());
    label->setNumberOfLines(1);
    return label;
}

void centreVertically(ui::View& v, const ui::View& in, double x) {
    const ui::Size room{std::max(0.0, in.bounds().size.width - x - kMargin), in.bounds().size.height};
    const ui::Size fit = v.sizeThatFits(room);
    const ui::Size s{std::min(fit.width, room.width), fit.height};
    v.setFrame(ui::Rect(x, (in.bounds().size.height - s.height) / 2, s.width, s.height));
}

std::shared_ptr<ui::Image> plainImage(const ui::Color& c) {
    auto image = std::make_shared<ui::Image>(1, 1);
    image->fill(c);
    return image;
}

}  // namespace

const XTableCellClass& ReportCellItem::cellClass() const { return xCellClass<ReportCell>(); }
const XTableCellClass& ReportHeaderCellItem::cellClass() const { return xCellClass<ReportHeaderCell>(); }
const XTableCellClass& ReportFooterCellItem::cellClass() const { return xCellClass<ReportFooterCell>(); }

ReportCell::ReportCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    contentView()->setBackgroundColor(ui::Color::white());
    titleLabel = reportLabel(14, reportTextColour());
    contentView()->addSubview(titleLabel);
    selectedImg = std::make_shared<ui::ImageView>(SCResourceImage("icon_down_pressed"));
    selectedImg->setHidden(true);
    contentView()->addSubview(selectedImg);
    line = std::make_shared<ui::ImageView>(plainImage(SCGray(240)));
    contentView()->addSubview(line);
}

void ReportCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto report = std::dynamic_pointer_cast<ReportCellItem>(item);
    // The label draws what it is given through its own setter: a reused row
    // draws its new reason.
    titleLabel->setPlainText(report ? report->title : std::string());
    selectedImg->setHidden(!report || !report->selected);
    setNeedsLayout();
}

void ReportCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const auto& content = *contentView();
    centreVertically(*titleLabel, content, kMargin);
    const ui::Size tick = selectedImg->sizeThatFits({});
    selectedImg->setFrame(ui::Rect(content.bounds().size.width - kMargin - tick.width,
                                   (content.bounds().size.height - tick.height) / 2, tick.width, tick.height));
    line->setFrame(ui::Rect(kMargin, content.bounds().size.height - 0.1, content.bounds().size.width - kMargin, 0.1));
}

ReportHeaderCell::ReportHeaderCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    label = reportLabel(14, reportTextColour());
    label->setText("请选择举报理由");
    contentView()->addSubview(label);
}

void ReportHeaderCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    centreVertically(*label, *contentView(), kMargin);
}

ReportFooterCell::ReportFooterCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    noticeLabel = reportLabel(14, ui::Color::rgba(0, 122 / 255.0, 1));
    noticeLabel->setText("举报须知");
    contentView()->addSubview(noticeLabel);
}

void ReportFooterCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    noticeLabel->sizeToFit();
    const ui::Size s = noticeLabel->frame().size;
    const ui::Rect b = contentView()->bounds();
    noticeLabel->setFrame(ui::Rect((b.size.width - s.width) / 2, b.size.height - s.height, s.width, s.height));
}

namespace {
template <class Screen>
void registerModalRouteOnce() {
    auto nav = ui::Navigator::globalNavigator();
    if (!nav || nav->urlMap().match(Screen::kRoute)) return;
    nav->urlMap().from(Screen::kRoute, XNavigator::screen<Screen>(), ui::NavigationMode::Modal);
}
}  // namespace

void SCReportViewController::registerRoute() { registerModalRouteOnce<SCReportViewController>(); }
void SCReportNoticeViewController::registerRoute() { registerModalRouteOnce<SCReportNoticeViewController>(); }

std::string SCReportViewController::postIdFromQueryValue(const nlohmann::json& value) {
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    if (!value.is_string()) return {};
    // The community page passes the whole address of the page reported: it
    // is logged as it came.
    return value.get<std::string>();
}

void SCReportViewController::initWithNavigatorURL(const std::string& url, const nlohmann::json& query) {
    XListTableViewController::initWithNavigatorURL(url, query);
    postId = query.is_object() && query.contains("postId") ? postIdFromQueryValue(query["postId"]) : std::string();
    setTitle("举报");
}

XTableItems SCReportViewController::generateItems() const {
    XTableItems items{std::make_shared<ReportHeaderCellItem>()};
    for (const char* r : kReasons) {
        auto item = std::make_shared<ReportCellItem>();
        item->title = r;
        items.push_back(item);
    }
    items.push_back(std::make_shared<ReportFooterCellItem>());
    return items;
}

void SCReportViewController::viewDidLoad() {
    XListTableViewController::viewDidLoad();
    tableView()->setBackgroundColor(SCGray(240));
    setItems({XTableSection(generateItems())});
    submitButton = ui::Button::create();
    submitButton->setTitle("提交");
    submitButton->setTitleColor(colorWithHex(0x209C61));
    submitButton->sizeToFit();
    submitButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { submitAction(); });
    xNavigationItem()->rightBarButtonItem = ui::BarButtonItem::withCustomView(submitButton);
    // The list starts below the screen's bar.
    const double bar = qnNavigationBarHeight();
    if (qnNavigationBar) qnNavigationBar->setBackgroundColor(ui::Color::white());
    tableView()->setFrame(ui::Rect(0, bar, view()->bounds().size.width, std::max(0.0, view()->bounds().size.height - bar)));
    tableView()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

void SCReportViewController::didSelectObject(const std::shared_ptr<XTableViewCellItem>& item,
                                             const std::shared_ptr<ui::TableView>& table, std::optional<ui::IndexPath>) {
    if (auto tapped = std::dynamic_pointer_cast<ReportCellItem>(item)) {
        for (const auto& section : items())
            for (const auto& i : section.items)
                if (auto r = std::dynamic_pointer_cast<ReportCellItem>(i)) r->selected = r == tapped;
        reason = tapped->title;
        if (table) table->reloadData();
        return;
    }
    if (std::dynamic_pointer_cast<ReportFooterCellItem>(item)) {
        SCReportNoticeViewController::registerRoute();
        openURL(SCReportNoticeViewController::kRoute);
    }
}

void SCReportViewController::submitAction() {
    if (!reason) {
        std::make_shared<ui::AlertView>("提示", "请选择举报原因", "OK", std::vector<std::string>{})->show();
        return;
    }
    QNStats::sharedInstance().logAction("ReportAction", {{"reason", *reason}, {"postId", postId}});
    auto thanks = std::make_shared<ui::AlertView>("提示", "感谢您的举报，我们会尽快处理。", "朕知道了",
                                                  std::vector<std::string>{});
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    thanks->onClick = [weak](ui::AlertView&, int index) {
        auto self = weak.lock();
        if (self && index == 0) dismiss(*self);
    };
    thanks->show();
}

const std::string& SCReportNoticeViewController::notice() {
    static const auto& text = *new std::string(
        "你应保证你的举报行为基于善意，并代表你本人真实意思。HalvernMirelo作为中立的平台服务者，收到你举报后，会尽快按照"
        "相关法律法规的规定独立判断并进行处理。HalvernMirelo将会采取合理的措施保护你的个人信息；除法律法规规定的情形外，"
        "未经用户许可HalvernMirelo不会向第三方公开、透露你的个人信息。");
    return text;
}

ui::AttributedString SCReportNoticeViewController::reportNotice() {
    const std::string heading = "举报须知\n";
    ui::AttributedString text(heading + notice());
    const std::size_t headingLength = ui::AttributedString(heading).length();
    ui::ParagraphStyle headingStyle, bodyStyle;
    headingStyle.lineSpacing = 16;
    bodyStyle.lineSpacing = 8;
    text.addAttributes({{ui::kFontAttributeName, ui::Font::systemFont(18)},
                        {ui::kForegroundColorAttributeName, colorWithHex(0x222222)},
                        {ui::kParagraphStyleAttributeName, headingStyle}},
                       {0, headingLength});
    text.addAttributes({{ui::kFontAttributeName, ui::Font::systemFont(14)},
                        {ui::kForegroundColorAttributeName, SCGray(34)},
                        {ui::kParagraphStyleAttributeName, bodyStyle}},
                       {headingLength, text.length() - headingLength});
    return text;
}

void SCReportNoticeViewController::viewDidLoad() {
    setTitle("举报须知");
    XViewController::viewDidLoad();
    if (qnNavigationBar) qnNavigationBar->setBackgroundColor(ui::Color::white());
    view()->setBackgroundColor(SCGray(240));
    auto label = reportLabel(14, SCGray(34));
    label->setNumberOfLines(0);
    label->setText(notice());
    // 20 points below the top of what the screen shows, under its bar.
    label->setFrame(ui::Rect(kMargin, qnNavigationBarHeight() + 20, view()->bounds().size.width - 2 * kMargin, 200));
    label->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(label);
}
