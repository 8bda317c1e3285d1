/*
 * Shows a conversation as table rows above a send bar that follows the keyboard. JSON messages
 * from the feedback kit become FeedbackMessageItem rows; a row picks the left or right cell class
 * and measures its own height, and the cell places time, bubble and text to match. Loading runs
 * from the pull to refresh through the kit's fetch to _reloadData, which replaces the rows, while
 * a successful send appends its row directly. Bar and table share one layout step,
 * updateBottomBarConstraints, which remembers the keyboard offset for later layout passes.
 */
#include "profile/FeedbackViewController.h"

#include <algorithm>
#include <cmath>

#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/ViewControllerProgressHUD.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DateFormat.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "profile/QNFeedbackKit.h"

namespace {
// The part of a row that is not message text. layoutSubviews uses 20 above the time, 24 between
// time and text and 12 of bubble below the text, 56 in all; the other 22 hold the time label and
// the gap under the bubble.
constexpr ui::CGFloat kRowExtra = 78;
// Measured to the text, not the bubble: the bubble reaches 16 further out, so it ends 16 from the
// cell's edge.
constexpr ui::CGFloat kSideInset = 32;

}  // namespace

// ---- message rows ----

FeedbackMessageItem::FeedbackMessageItem(const nlohmann::json& m) {
    // A message that is no object keeps the defaults: empty texts, time 0, not failed.
    if (!m.is_object()) return;
    content = sys::keyText(m, "content", sys::KeyText::AnyValue).value_or("");
    type = sys::keyText(m, "type", sys::KeyText::AnyValue).value_or("");
    reply_id = sys::keyText(m, "reply_id", sys::KeyText::AnyValue).value_or("");
    // Filled as the model base fills its fields: a number or a text, read
    // as the field's type.
    if (const auto* at = sys::field(m, "created_at")) created_at = sys::looseIntegerValue(*at).value_or(0);
    if (const auto* failed = sys::field(m, "is_failed")) is_failed = xobject_detail::toBool(*failed).value_or(false);
}

bool FeedbackMessageItem::isUserReply() const { return type == QNFeedbackKit::kUserReplyType; }

// The row height and the cell layout both wrap at this width, so they must go on sharing it. A
// screen 375 wide gives 187.5.
ui::CGFloat FeedbackMessageItem::maxContentWidth() {
    static const ui::CGFloat width = ui::Screen::bounds().size.width / 2;
    return width;
}

const XTableCellClass& FeedbackMessageItem::cellClass() const {
    return isUserReply() ? xCellClass<FeedbackMessageCellRight>() : xCellClass<FeedbackMessageCellLeft>();
}

// Measures with the font size and width that the cell's contentLabel uses; change one without the
// other and texts are cut off or leave gaps. Text 33.4 high gives 34 + 78 = 112.
double FeedbackMessageItem::heightForTableView(const std::shared_ptr<ui::TableView>&) {
    const ui::Font font = XSystemFont(14);
    const auto lines = ui::layoutLines(content, font, maxContentWidth(), 0, ui::LineBreakMode::WordWrapping);
    return std::ceil(ui::sizeOfLines(lines, font).height) + kRowExtra;
}

FeedbackMessageCellBase::FeedbackMessageCellBase(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    selectionStyle = 0;
    timeLabel = XLabel::create();
    timeLabel->drawsAsynchronously = false;
    timeLabel->setFont(XSystemFont(12));
    timeLabel->setTextColor(ui::Color::black().withAlpha(0.26));
    timeLabel->setBackgroundColor(ui::Color::clear());
    wrapperView = std::make_shared<ui::ImageView>();
    wrapperView->layer().cornerRadius = 8;
    // Clipping makes the rounded corners apply to the bubble's image too.
    wrapperView->setClipsToBounds(true);
    contentLabel = XLabel::create();
    contentLabel->drawsAsynchronously = false;
    contentLabel->setFont(XSystemFont(14));
    contentLabel->setNumberOfLines(0);
    contentLabel->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    contentLabel->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(timeLabel);
    // The bubble goes in before the text, so it is drawn behind it.
    contentView()->addSubview(wrapperView);
    contentView()->addSubview(contentLabel);
}

FeedbackMessageCellLeft::FeedbackMessageCellLeft(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : FeedbackMessageCellBase(style, std::move(reuseIdentifier)) {
    contentLabel->setTextColor(ui::Color::black().withAlpha(0.54));
    wrapperView->layer().borderWidth = 1;
    wrapperView->layer().borderColor = XColorWithGray(203);
}

FeedbackMessageCellRight::FeedbackMessageCellRight(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : FeedbackMessageCellBase(style, std::move(reuseIdentifier)) {
    contentLabel->setTextColor(ui::Color::white());
    wrapperView->setImage(imageWithColor(XColorWithHex(palette::kCommunityGreen)));
    wrapperView->setBackgroundColor(XColorWithHex(palette::kCommunityGreen));
}

// The integer division drops the milliseconds before formatting: 1700000000999 becomes
// 1700000000000.
std::string FeedbackMessageCellBase::timeText(std::int64_t createdAt) {
    return sys::formatDate(sys::TimePoint(std::chrono::duration_cast<sys::TimePoint::duration>(
                               std::chrono::milliseconds(createdAt / 1000 * 1000))),
                           "yyyy.M.d HH:mm.ss");
}

void FeedbackMessageCellBase::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto message = std::dynamic_pointer_cast<FeedbackMessageItem>(item);
    // An item of another type leaves the labels as they were.
    if (!message) return;
    timeLabel->setPlainText(timeText(message->created_at));
    contentLabel->setPlainText(message->content);
    setNeedsLayout();
}

// Places the parts from top to bottom, since the text hangs from the time label's bottom edge, and
// the bubble is drawn around the finished text frame. With w = 375 and a text 100 wide on the
// right, the text spans 243 to 343 and the bubble 227 to 359.
void FeedbackMessageCellBase::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::CGFloat w = width(*this);
    timeLabel->setFrame(ui::Rect(0, 0, w, 0));
    timeLabel->setFrame(ui::Rect(ui::Point{0, 0}, timeLabel->sizeThatFits(ui::Size{w, 1000})));
    setCenterX(*timeLabel, w / 2);
    setTop(*timeLabel, 20);
    const ui::CGFloat maxWidth = FeedbackMessageItem::maxContentWidth();
    ui::Size fitted = contentLabel->sizeThatFits(ui::Size{maxWidth, 100000});
    // Rounding up keeps a fractional width from forcing an extra line break; the minimum then
    // stops it from passing the limit, as 187.2 would become 188 where 187.5 is allowed.
    fitted.width = std::min(std::ceil(fitted.width), maxWidth);
    fitted.height = std::ceil(fitted.height);
    contentLabel->setFrame(ui::Rect(ui::Point{0, bottom(*timeLabel) + 24}, fitted));
    if (onRight()) setRight(*contentLabel, w - kSideInset);
    else setLeft(*contentLabel, kSideInset);
    const ui::Rect f = contentLabel->frame();
    wrapperView->setFrame(ui::Rect(f.origin.x - 16, f.origin.y - 12, f.size.width + 32, f.size.height + 24));
}

// ---- the screen ----

FeedbackViewController::~FeedbackViewController() {
    // The token is still 0 if viewDidLoad never ran, and then there is nothing to remove.
    if (keyboardObserver_) sys::NotificationCenter::shared().removeObserver(keyboardObserver_);
}

void FeedbackViewController::viewDidLoad() {
    setTitle(kTitle);
    XListTableViewController::viewDidLoad();
    auto root = view();
    const ui::CGFloat W = width(*root);
    // The list scrolls under the kit's bar: its refresh area stays inside it.
    tableView()->setClipsToBounds(true);

    bottomBar = std::make_shared<ui::View>(ui::Rect(0, 0, W, kBarHeight));
    bottomBar->setBackgroundColor(ui::Color::white());
    // One device pixel: a third of a point at scale 3.
    const ui::CGFloat hair = 1 / ui::Screen::scale();
    auto line = std::make_shared<ui::View>(ui::Rect(0, 0, W, hair));
    line->setBackgroundColor(XColorWithGray(206));
    bottomBar->addSubview(line);

    // The field is centred in the bar, 7 points from top and bottom, and ends 96 before the right
    // edge; the button is centred in those 96, at W - 48.
    messageTextField = std::make_shared<ui::TextField>(ui::Rect(20, (kBarHeight - 36) / 2, W - 20 - 96, 36));
    messageTextField->setTextColor(ui::Color::black());
    messageTextField->setFont(XSystemFont(14));
    messageTextField->layer().borderWidth = 1;
    messageTextField->layer().borderColor = XColorWithHex(palette::kTableGrey);
    messageTextField->layer().cornerRadius = 4;
    messageTextField->setClipsToBounds(true);
    bottomBar->addSubview(messageTextField);

    sendButton = ui::Button::create(ui::ButtonType::System);
    sendButton->setTitle(kSendTitle);
    sendButton->setTitleColor(XColorWithHex(palette::kCommunityGreen));
    sendButton->titleLabel()->setFont(XSystemFont(14));
    sendButton->sizeToFit();
    setCenterY(*sendButton, kBarHeight / 2);
    setCenterX(*sendButton, W - 48);
    // The screen owns the button and the button its handler, so a strong pointer here would keep
    // the screen alive for good.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    sendButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = std::dynamic_pointer_cast<FeedbackViewController>(weak.lock())) s->sendButtonAction();
    });
    bottomBar->addSubview(sendButton);
    root->addSubview(bottomBar);
    updateBottomBarConstraints(0);
    if (qnNavigationBar) root->bringSubviewToFront(qnNavigationBar);

    auto self = std::static_pointer_cast<FeedbackViewController>(shared_from_this());
    keyboardObserver_ = sys::NotificationCenter::shared().addWeakObserver<FeedbackViewController>(
        kKeyboardWillChangeFrameNotification, self,
        [](FeedbackViewController& s, const sys::Notification& n) { s.keyboardDidChange(n); });
    // The first load takes the same path as a pull by hand. It starts last, when bar and table
    // have their frames, because it ends in a scroll that measures the table.
    if (auto wrapper = prlmWrapper()) wrapper->triggerPullToRefresh();
}

void FeedbackViewController::viewDidLayoutSubviews() {
    XListTableViewController::viewDidLayoutSubviews();
    // Uses the remembered offset, so a layout pass while the keyboard is up does not drop the bar
    // behind it.
    updateBottomBarConstraints(barOffset_);
}

// The offset is the distance from the view's bottom to the bar's bottom. With H = 667, offset 258
// and a navigation bar of 64, the bar starts at 359 and the table gets 64 to 359. Before the bar
// exists only the offset is stored. The maximum keeps the table's height from going negative when
// little room is left.
void FeedbackViewController::updateBottomBarConstraints(double offset) {
    barOffset_ = offset;
    if (!bottomBar) return;
    auto root = view();
    const ui::CGFloat W = width(*root), H = height(*root);
    bottomBar->setFrame(ui::Rect(0, H - offset - kBarHeight, W, kBarHeight));
    const ui::CGFloat B = qnNavigationBar ? qnNavigationBarHeight() : 0;
    if (auto table = tableView()) table->setFrame(ui::Rect(0, B, W, std::max(0.0, top(*bottomBar) - B)));
}

void FeedbackViewController::keyboardDidChange(const sys::Notification& notification) {
    const auto& frame = notification.userInfo.is_object() ? notification.userInfo["endFrame"] : nlohmann::json();
    if (!frame.is_array() || frame.size() != 4 || !frame[1].is_number()) return;
    // Only the keyboard's top edge counts: on a screen 667 high, y = 409 gives 258, and a keyboard
    // moved off the screen, y = 667, gives 0.
    updateBottomBarConstraints(ui::Screen::bounds().size.height - frame[1].get<double>());
    scrollToBottomAnimated(false);
}

void FeedbackViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    XListTableViewController::scrollViewDidScroll(scrollView);
    // Only a drag by the learner closes the keyboard. The scroll that keyboardDidChange makes
    // itself must not, or the keyboard would close as soon as it opened.
    if (scrollView.isDragging() && messageTextField && messageTextField->isFirstResponder()) {
        messageTextField->resignFirstResponder();
        updateBottomBarConstraints(0);
    }
}

void FeedbackViewController::scrollToBottom() { scrollToBottomAnimated(false); }

void FeedbackViewController::scrollToBottomAnimated(bool animated) {
    auto table = tableView();
    if (!table) return;
    // Content shorter than the table stays at the top: 200 in a table of 295 gives 0, while 1000
    // gives 705.
    const double y = std::max(0.0, table->contentSize().height - height(*table));
    table->setContentOffset(ui::Point{0, y}, animated);
}

// The same JSON is posted and, on success, turned into the new row, so the row shows what was
// sent. On an error no row is added and the typed text stays in the field.
void FeedbackViewController::sendButtonAction() {
    showLoading(*this, true);
    const nlohmann::json message = {{"content", messageTextField->text()},
                                    {"type", QNFeedbackKit::kUserReplyType},
                                    {"created_at", double(sys::Clock::millisSince1970())}};
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    QNFeedbackKit::shared().post(message, [weak, message](const std::optional<sys::Error>& error) {
        auto self = std::dynamic_pointer_cast<FeedbackViewController>(weak.lock());
        // The screen may be closed before the kit answers; then there is nothing left to update.
        if (!self) return;
        if (error) {
            showHint(*self, kSendFailed, 1);
            return;
        }
        hideLoading(*self, true);
        // With no section yet, front() would be undefined, so the list starts empty.
        XTableItems rows = self->items().empty() ? XTableItems{} : self->items().front().items;
        rows.push_back(std::make_shared<FeedbackMessageItem>(message));
        self->setItems({XTableSection(rows)});
        self->scrollToBottomAnimated(true);
        self->messageTextField->setText("");
    }, userInfo);
}

void FeedbackViewController::scrollViewDidTriggerPullToRefresh(ui::ScrollView&, XPRLMWrapper&) {
    auto self = std::static_pointer_cast<FeedbackViewController>(shared_from_this());
    std::weak_ptr<XPRLMWrapper> wrapper = prlmWrapper();
    // The handler holds the screen strongly, so it lives until the posted reload has run. The
    // error is not looked at: after a failed fetch too, the rows are rebuilt from the conversation
    // the kit holds.
    QNFeedbackKit::shared().fetch([self, wrapper](const std::optional<sys::Error>&) {
        if (auto w = wrapper.lock()) w->didFinishRefreshing();
        // The next turn of the loop: a drag in progress ends first.
        sys::postAfter(sys::Duration::zero(), [self] { self->_reloadData(); });
    });
}

// Replaces every row, so one appended by sendButtonAction remains only if the kit's conversation
// contains that message.
void FeedbackViewController::_reloadData() {
    XTableItems rows;
    for (const auto& message : QNFeedbackKit::shared().conversation())
        rows.push_back(std::make_shared<FeedbackMessageItem>(message));
    setItems({XTableSection(rows)});
    scrollToBottom();
}
