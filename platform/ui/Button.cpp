/*
 * Keeps titles, colours and images in maps keyed by state bits, picks the ones for the current
 * state through lookup(), and pushes them into a label and an image view that are made on first
 * need. Setters store a value and then call refresh(), as do the header's state changes, so the
 * subviews follow the state. refresh() also asks for a new layout, in which layoutSubviews()
 * places both parts. The background image has no subview here and is only reported and measured.
 */
#include "platform/ui/Button.h"

#include <algorithm>

namespace ui {

Button::Button(ButtonType type) : type_(type) {}

std::shared_ptr<Button> Button::create(ButtonType type) { return std::make_shared<Button>(type); }

template <class T>
const T* Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    // Exact state, then the highlighted/selected/disabled bit alone, then normal.
    if (auto it = m.find(state); it != m.end()) return &it->second;
    // When several bits are set without an exact entry, this order decides: disabled, then
    // highlighted, then selected. For highlighted and selected together, with values only for
    // selected and normal, the selected value is found.
    for (unsigned bit : {StateDisabled, StateHighlighted, StateSelected})
        if (state & bit)
            if (auto it = m.find(bit); it != m.end()) return &it->second;
    if (auto it = m.find(StateNormal); it != m.end()) return &it->second;
    return nullptr;
}

// Makes the label on first call. The member is set before refresh() runs, so a title colour stored
// earlier reaches the new label and replaces the default for the button's type.
const std::shared_ptr<Label>& Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::systemFont(15));
        titleLabel_->setTextColor(type_ == ButtonType::System ? Color::rgba(0, 0.478, 1) : Color::white());
        addSubview(titleLabel_);
        refresh();
    }
    return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        // Index 0 puts the image behind the title label, whichever of the two was made first.
        insertSubviewAt(imageView_, 0);
        refresh();
    }
    return imageView_;
}

// Works on the members rather than the accessors, so refreshing never creates a part the button
// has not needed yet.
void Button::refresh() {
    if (titleLabel_) {
        titleLabel_->setText(currentTitle());
        // With no colour found for the state or for normal, the label keeps the one it has.
        if (auto c = lookup(titleColors_, state())) titleLabel_->setTextColor(*c);
    }
    if (imageView_) imageView_->setImage(currentImage());
    setNeedsLayout();
}

void Button::setTitle(const std::string& t, unsigned state) {
    titles_[state] = t;
    // Called for its side effect of creating the label. setTitleColor() does not do this: its
    // colour waits in the map until there is a label.
    titleLabel();
    refresh();
}
void Button::setTitleColor(const Color& c, unsigned state) {
    titleColors_[state] = c;
    refresh();
}
void Button::setImage(std::shared_ptr<Image> i, unsigned state) {
    images_[state] = std::move(i);
    imageView();
    refresh();
}
void Button::setBackgroundImage(std::shared_ptr<Image> i, unsigned state) {
    backgrounds_[state] = std::move(i);
    refresh();
}

const std::string* Button::titleForState(unsigned state) const {
    auto it = titles_.find(state);
    return it == titles_.end() ? nullptr : &it->second;
}
std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    auto it = images_.find(state);
    return it == images_.end() ? nullptr : it->second;
}
std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    auto it = backgrounds_.find(state);
    return it == backgrounds_.end() ? nullptr : it->second;
}

std::string Button::currentTitle() const {
    auto t = lookup(titles_, state());
    return t ? *t : std::string();
}
std::shared_ptr<Image> Button::currentImage() const {
    auto i = lookup(images_, state());
    return i ? *i : nullptr;
}
std::shared_ptr<Image> Button::currentBackgroundImage() const {
    auto i = lookup(backgrounds_, state());
    return i ? *i : nullptr;
}

// Adds the widths, takes the larger height, adds the content insets, and never goes below the
// background image. A 20x20 image, a 60x18 title and insets of 5 all round give 90x30.
Size Button::sizeThatFits(const Size&) const {
    Size img = currentImage() ? currentImage()->size() : Size{};
    Size title = titleLabel_ && !currentTitle().empty() ? titleLabel_->sizeThatFits(Size{0, 0}) : Size{};
    Size bg = currentBackgroundImage() ? currentBackgroundImage()->size() : Size{};
    Size s{img.width + title.width + contentEdgeInsets.left + contentEdgeInsets.right,
           std::max(img.height, title.height) + contentEdgeInsets.top + contentEdgeInsets.bottom};
    s.width = std::max(s.width, bg.width);
    s.height = std::max(s.height, bg.height);
    return s;
}

void Button::layoutSubviews() {
    Size img = imageView_ && imageView_->image() ? imageView_->image()->size() : Size{};
    Size title = titleLabel_ && !currentTitle().empty() ? titleLabel_->sizeThatFits(Size{0, 0}) : Size{};
    const Rect b = bounds();
    // Centres image and title as one block: in a width of 100, a 20 wide image starts at 10 and a
    // 60 wide title at 30. If the block is wider than the button, x is negative and it overflows
    // equally on both sides.
    CGFloat x = (b.width() - img.width - title.width) / 2;
    // Insets move a part within its box: by half of what they take on one
    // side more than on the other.
    auto shift = [](const EdgeInsets& e) { return Point{(e.left - e.right) / 2, (e.top - e.bottom) / 2}; };
    // A left inset of 10 with a right inset of 0 moves the part 5 to the right; equal insets move
    // nothing.
    const Point i = shift(imageEdgeInsets), t = shift(titleEdgeInsets);
    if (imageView_) imageView_->setFrame(Rect(x + i.x, (b.height() - img.height) / 2 + i.y, img.width, img.height));
    if (titleLabel_)
        titleLabel_->setFrame(
            Rect(x + img.width + t.x, (b.height() - title.height) / 2 + t.y, title.width, title.height));
}

}  // namespace ui
