/*
 * Turns the top navigation item into subviews. A change to the item stack marks the bar and lays
 * it out at once; the layout pass builds the fixed views if needed, brings the left, right, back
 * and title views in step with the item, then positions them, side items first because they decide
 * the title's room. Slots remember what they show, so an unchanged item keeps its view from pass
 * to pass, and whether the owner placed it, in which case its frame is left alone.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/sys/Shared.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {
const Color kDefaultBarColor{0.97, 0.97, 0.97, 1};
const Color kDefaultShadowColor{0, 0, 0, 0.3};
constexpr CGFloat kTitleButtonFontSize = 17;
// A back button wider than this drops the title and keeps the chevron.
constexpr CGFloat kMaxBackButtonWidth = 100;

// A custom view may have been moved to another parent since the bar took it, so it is detached
// only while it is still on this bar.
void removeIfMine(const std::shared_ptr<View>& v, const View* bar) {
    if (v && v->parentView() == bar) v->removeFromSuperview();
}
}  // namespace

NavigationBarAppearance& NavigationBar::appearance() {
    static sys::Shared<NavigationBarAppearance> a("ui.NavigationBar",
                                                  [](NavigationBarAppearance& v) { v = NavigationBarAppearance{}; });
    return *a;
}

void NavigationBar::pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool) {
    if (!item) return;
    items_.push_back(item);
    setNeedsLayout();
    layoutIfNeeded();
}

void NavigationBar::popNavigationItem(bool) {
    if (items_.empty()) return;
    items_.pop_back();
    setNeedsLayout();
    layoutIfNeeded();
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    // With nulls dropped here and refused by push, topItem is null only when the stack is empty.
    std::erase(items, nullptr);
    items_ = std::move(items);
    setNeedsLayout();
    layoutIfNeeded();
}

Color NavigationBar::effectiveTintColor() const {
    return tintColor.value_or(appearance().tintColor.value_or(Color::defaultTint()));
}

Font NavigationBar::effectiveTitleFont() const {
    return titleFont.value_or(appearance().titleFont.value_or(Font::boldSystemFont(17)));
}

Color NavigationBar::effectiveTitleColor() const {
    return titleColor.value_or(appearance().titleColor.value_or(Color::black()));
}

// A bar 64 points high gives a strip from y 20, 44 high; one only 30 high is used whole, from y 0.
Rect NavigationBar::contentRect() const {
    const Rect b = bounds();
    const CGFloat h = std::min(b.height(), kContentHeight);
    return Rect(0, b.height() - h, b.width(), h);
}

std::shared_ptr<View> NavigationBar::leftView() const { return left_.view ? left_.view : back_; }

std::shared_ptr<Image> NavigationBar::backIndicatorImage(const Color& color) {
    const CGFloat scale = Screen::scale();
    // The image is sized in pixels: 15 x 20 points at scale 2 makes 30 x 40.
    auto image = std::make_shared<Image>(int(std::lround(15 * scale)), int(std::lround(20 * scale)), scale);
    {
        Canvas canvas(*image, true);
        canvas.strokePolyline({{10, 2.5}, {2.5, 10}, {10, 17.5}}, 2.5, color);
    }
    return image;
}

// On a 64-point bar the content's middle is 42, so a view 30 high gets top 27. One 60 high would
// get 12 but is pulled up to 4 to end at the bar's bottom, and one taller than the bar starts at
// 0.
CGFloat NavigationBar::itemTop(CGFloat height) const {
    const Rect c = contentRect();
    const CGFloat centred = std::round(c.midY() - height / 2);
    return std::max<CGFloat>(0, std::min(centred, bounds().height() - height));
}

void NavigationBar::buildChrome() {
    // The three views are made together, so this one pointer answers for all of them. Inserting at
    // 0, 1 and 2 puts them beneath subviews the owner added earlier.
    if (background_) return;
    background_ = std::make_shared<ImageView>();
    shadow_ = std::make_shared<ImageView>();
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setBackgroundColor(std::nullopt);
    insertSubviewAt(background_, 0);
    insertSubviewAt(shadow_, 1);
    insertSubviewAt(titleLabel_, 2);
}

void NavigationBar::showItem(Slot& slot, const std::shared_ptr<BarButtonItem>& item) {
    const std::shared_ptr<View> customView = item ? item->customView : nullptr;
    const std::string title = item ? item->title : std::string();
    // The custom view and title are compared with copies kept in the slot, since an item edited in
    // place is still the same pointer. An unchanged item only has its view put back if something
    // took it off the bar.
    if (slot.item == item && slot.customView == customView && slot.title == title && slot.view) {
        if (slot.view->parentView() != this) addSubview(slot.view);
        return;
    }
    // Must come before the parent check below: a view the bar added itself is taken off here, so
    // it isn't mistaken for one the owner placed. An owner's view stays on the bar.
    if (!slot.placedByOwner) removeIfMine(slot.view, this);
    slot = Slot{item, customView, title, nullptr};
    if (!item) return;
    if (customView) {
        slot.view = customView;
        slot.placedByOwner = customView->parentView() == this;
    } else {
        auto button = Button::create();
        button->setTitle(title);
        button->setTitleColor(effectiveTintColor());
        button->titleLabel()->setFont(Font::systemFont(kTitleButtonFontSize));
        // The button doesn't keep the item alive, and the action is looked up at the tap, so a
        // later change to it takes effect.
        std::weak_ptr<BarButtonItem> weak = item;
        button->addTarget(TouchUpInside, [weak](Control&) {
            if (auto i = weak.lock(); i && i->action) i->action();
        });
        button->sizeToFit();
        slot.view = button;
    }
    addSubview(slot.view);
}

void NavigationBar::showBackButton(bool shown) {
    const auto below = backItem();
    const std::string title = shown && below ? below->title : std::string();
    if (!shown) {
        removeIfMine(back_, this);
        back_.reset();
        return;
    }
    // The title is compared on each pass, so renaming the item below rebuilds the button.
    if (back_ && backTitle_ == title) {
        if (back_->parentView() != this) addSubview(back_);
        return;
    }
    removeIfMine(back_, this);
    backTitle_ = title;
    const Color tint = effectiveTintColor();
    back_ = Button::create();
    back_->setImage(backIndicatorImage(tint));
    back_->titleLabel()->setFont(Font::systemFont(kTitleButtonFontSize));
    back_->setTitleColor(tint);
    if (!title.empty()) {
        back_->setTitle(title);
        // Measured with the chevron and title together. backTitle_ keeps the full title even when
        // it is dropped here, so the next pass sees no change and doesn't rebuild.
        if (back_->sizeThatFits(Size{}).width > kMaxBackButtonWidth) back_->setTitle("");
    }
    back_->sizeToFit();
    back_->setFrame(Rect(0, 0, back_->frame().width(), std::max(back_->frame().height(), kContentHeight)));
    // The bar owns the button, so a strong reference in its handler would keep both alive for
    // ever. The bar must itself be held by a shared_ptr for the lock to succeed.
    std::weak_ptr<View> weak = weak_from_this();
    back_->addTarget(TouchUpInside, [weak](Control&) {
        auto self = std::static_pointer_cast<NavigationBar>(weak.lock());
        if (self && self->backAction) self->backAction();
    });
    addSubview(back_);
}

void NavigationBar::place(Slot& slot, const Rect& r) {
    // placedAtWidth starts at -1, so the first pass places the view. Placed at width 320, it is
    // left alone until the width changes, say to 480, so moves by its owner last until then.
    if (slot.placedByOwner || slot.placedAtWidth == bounds().width()) return;
    slot.placedAtWidth = bounds().width();
    slot.view->setFrame(r);
}

bool NavigationBar::ownerShowsTitle(const std::string& title) const {
    if (title.empty()) return false;
    // The bar's own label is skipped, or it would match its own text and blank itself on the next
    // pass. Only visible direct subviews count.
    for (const auto& sub : subviews())
        if (sub != titleLabel_ && !sub->hidden() && dynamic_cast<const Label*>(sub.get()) && sub->displayedText() == title)
            return true;
    return false;
}

void NavigationBar::showTitleView(const std::shared_ptr<View>& v) {
    if (title_.view != v) {
        if (!title_.placedByOwner) removeIfMine(title_.view, this);
        // A title view has no bar button item, so the view fills both view fields. Its parent is
        // read before the insertion below, which would make every view look placed by the owner.
        title_ = Slot{nullptr, v, {}, v};
        title_.placedByOwner = v && v->parentView() == this;
    }
    if (v && v->parentView() != this) insertSubviewAbove(v, titleLabel_);
}

void NavigationBar::layoutSubviews() {
    buildChrome();
    const Rect b = bounds();
    const Rect content = contentRect();

    // Background, painted up behind the status bar when the bar sits under it.
    const CGFloat above = std::clamp(frame().minY(), CGFloat(0), kStatusBarHeight);
    auto image = backgroundImage ? backgroundImage : appearance().backgroundImage;
    background_->setImage(image);
    background_->setBackgroundColor(image ? std::nullopt
                                          : std::optional<Color>(barTintColor.value_or(
                                                appearance().barTintColor.value_or(kDefaultBarColor))));
    background_->setFrame(Rect(0, -above, b.width(), b.height() + above));
    auto line = shadowImage ? shadowImage : appearance().shadowImage;
    shadow_->setImage(line);
    shadow_->setBackgroundColor(line ? std::nullopt : std::optional<Color>(kDefaultShadowColor));
    // Without an image the line is one pixel thick, 0.5 points at scale 2, and lies just below the
    // bar's bounds.
    shadow_->setFrame(Rect(0, b.height(), b.width(), line ? line->size().height : 1 / Screen::scale()));

    const auto top = topItem();
    showItem(left_, top ? top->leftBarButtonItem : nullptr);
    showItem(right_, top ? top->rightBarButtonItem : nullptr);
    showBackButton(top && !top->leftBarButtonItem && backItem());
    showTitleView(top ? top->titleView : nullptr);

    auto atEdge = [&](const View& v, bool left) {
        const Size s = v.frame().size;
        return Rect(left ? kItemMargin : b.width() - kItemMargin - s.width, itemTop(s.height), s.width, s.height);
    };
    // lo and hi bound the free span for the title, each kept a margin away from the item on its
    // side.
    CGFloat lo = kItemMargin, hi = b.width() - kItemMargin;
    if (left_.view) {
        place(left_, atEdge(*left_.view, true));
        // Read back from the view after place, which may have left a frame chosen by the owner.
        lo = left_.view->frame().maxX() + kItemMargin;
    } else if (back_) {
        back_->setFrame(atEdge(*back_, true));
        lo = back_->frame().maxX() + kItemMargin;
    }
    if (right_.view) {
        place(right_, atEdge(*right_.view, false));
        hi = right_.view->frame().minX() - kItemMargin;
    }
    // Centred on the bar, moved aside (and then narrowed) to keep clear of
    // the items.
    const CGFloat room = std::max<CGFloat>(0, hi - lo);
    // On a 320-point bar with lo 80 and hi 312, a title 100 wide sits at 110, its true centre; one
    // 200 wide would start at 60 and moves to 80. The inner max keeps the upper limit from falling
    // below lo, which std::clamp does not allow.
    auto centred = [&](CGFloat w) { return std::clamp(std::floor((b.width() - w) / 2), lo, std::max(lo, hi - w)); };

    const std::string title = top ? top->title : std::string();
    // Emptied when a title view or the owner's label already shows the title; the label is then
    // hidden below.
    titleLabel_->setText(title_.view || ownerShowsTitle(title) ? std::string() : title);
    titleLabel_->setFont(effectiveTitleFont());
    titleLabel_->setTextColor(effectiveTitleColor());
    titleLabel_->setHidden(titleLabel_->text().empty());
    const CGFloat textWidth = std::min(std::ceil(titleLabel_->sizeThatFits(Size{}).width), room);
    titleLabel_->setFrame(Rect(centred(textWidth), content.minY(), textWidth, content.height()));
    if (const auto& v = title_.view) {
        // A title view wider than the free span or taller than the bar is cut down to fit, but
        // only when place sets its frame.
        const Size s{std::min(v->frame().width(), room), std::min(v->frame().height(), b.height())};
        place(title_, Rect(centred(s.width), itemTop(s.height), s.width, s.height));
    }
}

}  // namespace ui
