#pragma once
// The bar at the top of a stack of screens, or one a screen keeps for
// itself: a stack of navigation items, of which the top one is shown. The
// bar draws through subviews it keeps in step with that item on every
// layout pass (owners edit items in place): its background and the line
// under it, the title (or the item's title view) centred, the left item or,
// with an item below the top one, a back button, and the right item.
// Items sit in the bottom 44 points; a taller bar keeps the status bar's
// strip above them, and a bar placed just under the status bar paints its
// background up behind it. Pushing and popping lay the bar out at once.
// A custom item view or title view is placed when the bar takes it (and
// again when the bar's width changes); its owner may move it after. Owners
// that place things on the bar themselves keep them as placed: such a view
// already on the bar when the bar takes it keeps its frame, and a label of
// the owner's showing the title leaves the bar's own title out, so nothing
// is drawn twice.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace ui {

class Button;
class ImageView;

// The look of every bar that does not set its own; the application sets it
// once at launch.
struct NavigationBarAppearance {
    std::shared_ptr<Image> backgroundImage;  // stretched over the bar
    std::shared_ptr<Image> shadowImage;      // stretched along the bar's bottom edge, below it
    std::optional<Color> barTintColor;       // the bar's colour when there is no background image
    std::optional<Color> tintColor;          // text buttons and the back chevron
    std::optional<Font> titleFont;
    std::optional<Color> titleColor;
};

class NavigationBar : public View {
public:
    static constexpr CGFloat kContentHeight = 44;
    static constexpr CGFloat kItemMargin = 8;
    // The strip a bar just under the status bar paints behind it.
    static constexpr CGFloat kStatusBarHeight = 20;

    NavigationBar() = default;
    explicit NavigationBar(const Rect& frame) : View(frame) {}

    // The shared look (reset with the other singletons in tests).
    static NavigationBarAppearance& appearance();

    void pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated);
    void popNavigationItem(bool animated);
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    // The item below the top one, which the back button leads to.
    std::shared_ptr<NavigationItem> backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }

    // The bar's own look; what is unset comes from appearance(), then from
    // the platform's (light grey bar, hairline, bold 17-point black title,
    // blue buttons).
    std::shared_ptr<Image> backgroundImage;
    std::shared_ptr<Image> shadowImage;
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
    std::optional<Font> titleFont;
    std::optional<Color> titleColor;
    Color effectiveTintColor() const;
    Font effectiveTitleFont() const;
    Color effectiveTitleColor() const;

    // What the back button does (a stack pops its top screen).
    std::function<void()> backAction;

    // Where the items sit, in the bar's coordinates.
    Rect contentRect() const;

    // The views showing the top item after the last layout pass; null when
    // the item has none of that kind.
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }  // always there, empty without a title
    std::shared_ptr<View> titleView() const { return title_.view; }
    // The left item's view, or the back button.
    std::shared_ptr<View> leftView() const;
    std::shared_ptr<View> rightView() const { return right_.view; }
    // The back button: a chevron with the title of the item below when that
    // is short, shown when the top item has no left item and there is an
    // item below it.
    std::shared_ptr<Button> backButton() const { return back_; }

    // A left-pointing chevron in a 15 x 20 point image (the chevron in its
    // left 12) at the screen's scale.
    static std::shared_ptr<Image> backIndicatorImage(const Color& color);

    void layoutSubviews() override;
    bool layoutsOnEveryPass() const override { return true; }

private:
    // One bar button: the item shown and the view made for it (its custom
    // view, or a text button).
    struct Slot {
        std::shared_ptr<BarButtonItem> item;
        std::shared_ptr<View> customView;
        std::string title;
        std::shared_ptr<View> view;
        bool placedByOwner = false;
        CGFloat placedAtWidth = -1;  // the bar's width when the bar placed it
    };
    // Gives the slot's view the frame, unless its owner placed it or the
    // bar placed it at this width already.
    void place(Slot& slot, const Rect& r);
    bool ownerShowsTitle(const std::string& title) const;
    void showItem(Slot& slot, const std::shared_ptr<BarButtonItem>& item);
    void showBackButton(bool shown);
    void showTitleView(const std::shared_ptr<View>& v);
    void buildChrome();
    // The top of a view of that height centred in the content, kept on the bar.
    CGFloat itemTop(CGFloat height) const;

    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::shared_ptr<ImageView> background_, shadow_;
    std::shared_ptr<Label> titleLabel_;
    Slot left_, right_, title_;
    std::shared_ptr<Button> back_;
    std::string backTitle_;
};

}  // namespace ui
