/*
 * Provides the load-more footer and the message view for empty content. The footer is driven by
 * setState, which picks the text, runs the indicator only while loading and asks for a new layout.
 * The message view is normally reached through XShowEmptyMessage, which finds it again among the
 * parent's subviews instead of keeping a pointer to it. The parent's direct subviews are therefore
 * the only record of whether a message is up.
 */
#include "kit/XTableLoadMoreView.h"

#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"

namespace {
constexpr const char* kLoadMoreIdleText = "上拉加载更多";
constexpr const char* kLoadMoreTriggeredText = "松手加载更多";
constexpr const char* kLoadMoreLoadingText = "正在加载...";
constexpr const char* kLoadMoreAllLoadedText = "已加载全部";
constexpr const char* kLoadMoreFailedText = kXOfflineMessage;
}  // namespace

XTableLoadMoreView::XTableLoadMoreView(const ui::Rect& frame) : ui::View(frame) {
    stateLabel = std::make_shared<ui::Label>();
    stateLabel->setBackgroundColor(ui::Color::clear());
    stateLabel->setFont(ui::Font::systemFont(14));
    stateLabel->setTextColor(ui::Color::rgba(0.5, 0.5, 0.5));
    indicatorView = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    indicatorView->setHidesWhenStopped(true);
    addSubview(stateLabel);
    addSubview(indicatorView);
    // state_ starts at 0, which differs from XLoadMoreIdle (1), so this call passes the equality
    // check and sets the first text.
    setState(XLoadMoreIdle);
}

void XTableLoadMoreView::setState(unsigned state) {
    if (state == state_) return;
    state_ = state;
    // Stopping first means only the loading case has to start the indicator; since it hides when
    // stopped, every other state shows the text alone.
    indicatorView->stopAnimating();
    switch (state) {
        case XLoadMoreIdle: stateLabel->setText(kLoadMoreIdleText); break;
        case XLoadMoreTriggered: stateLabel->setText(kLoadMoreTriggeredText); break;
        case XLoadMoreLoading:
            stateLabel->setText(kLoadMoreLoadingText);
            indicatorView->startAnimating();
            break;
        case XLoadMoreAllLoaded: stateLabel->setText(kLoadMoreAllLoadedText); break;
        case XLoadMoreFailed: stateLabel->setText(kLoadMoreFailedText); break;
        default: break;
    }
    setNeedsLayout();
}

void XTableLoadMoreView::layoutSubviews() {
    // The label is sized and centred first because the indicator hangs off its left edge: in a
    // width of 320 a label 100 wide starts at 110, so the indicator ends at 100.
    x_sizeToFit(*stateLabel);
    stateLabel->setCenter(ui::Point{width(*this) / 2, height(*this) / 2});
    setCenterY(*indicatorView, height(*this) / 2);
    setRight(*indicatorView, left(*stateLabel) - 10);
}

XTableEmptyView::XTableEmptyView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(XColorWithHex(palette::kFaintGrey));
    label_ = std::make_shared<ui::Label>();
    label_->setBackgroundColor(ui::Color::clear());
    label_->setTextColor(ui::Color::black());
    label_->setFont(ui::Font::systemFont(16));
    // Zero lines means no limit, so a long message wraps within the width that layoutSubviews
    // offers.
    label_->setNumberOfLines(0);
    label_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(label_);
}

void XTableEmptyView::setMsg(const std::string& m) {
    msg_ = m;
    label_->setText(m);
    // The label's size depends on its text, so a new message needs a new layout.
    setNeedsLayout();
}

void XTableEmptyView::layoutSubviews() {
    setSize(*label_, label_->sizeThatFits(size(*this)));
    label_->setCenter(ui::Point{width(*this) / 2, height(*this) / 2});
}

namespace {
// Looks at direct subviews only and returns the first match, so a parent is expected to hold one
// message view at most.
std::shared_ptr<XTableEmptyView> emptyMessageView(const ui::View& parent) {
    for (const auto& sub : parent.subviews())
        if (auto v = std::dynamic_pointer_cast<XTableEmptyView>(sub)) return v;
    return nullptr;
}
}  // namespace

std::string XShownEmptyMessage(const ui::View& parent) {
    const auto shown = emptyMessageView(parent);
    // A hidden view still keeps its last message, so the hidden flag has to be checked before
    // msg() is believed.
    return shown && !shown->hidden() ? shown->msg() : std::string();
}

std::shared_ptr<XTableEmptyView> XShowEmptyMessage(ui::View& parent, const ui::Rect& area, const std::string& message) {
    auto shown = emptyMessageView(parent);
    // The view is hidden rather than removed, ready for the next message. The result is null when
    // no message was ever shown over this parent.
    if (message.empty()) {
        if (shown) shown->setHidden(true);
        return shown;
    }
    if (!shown) {
        shown = std::make_shared<XTableEmptyView>();
        shown->setUserInteractionEnabled(false);
        parent.addSubview(shown);
    }
    // The area is applied on each call, so a caller whose content area changed can pass the same
    // message again to move the view.
    shown->setFrame(area);
    shown->setMsg(message);
    shown->setHidden(false);
    return shown;
}
