/*
 * Setters store the new state and ask for a picture; displayLayer then hands over two callbacks,
 * one that paints background and text under the label's lock and one that puts the finished bitmap
 * into the layer. Plain text is drawn by the base label, attributed text here through a TextFrame.
 * Setting one kind of text replaces the other, and the base label's string mirrors the attributed
 * one.
 */
#include "kit/XUIlabel.h"

#include "kit/LayerBitmap.h"
#include "platform/ui/TextFrame.h"

namespace {
constexpr const char* kDrawingQueueLabel = "AsyncDraingQueue";
}  // namespace

std::shared_ptr<XUIlabel> XUIlabel::create(const ui::Rect& frame) {
    return std::shared_ptr<XUIlabel>(new XUIlabel(frame));
}

sys::DispatchQueue& XUIlabel::drawingQueue() {
    // Never destroyed: drawing may still be under way at exit.
    static auto& q = *new std::shared_ptr<sys::DispatchQueue>(sys::DispatchQueue::createSerial(kDrawingQueueLabel));
    return *q;
}

void XUIlabel::setText(std::string text) {
    {
        std::lock_guard lk(lock_);
        attributed_.reset();
        ui::Label::setText(std::move(text));
    }
    setNeedsDisplay();
}

void XUIlabel::setAttributedText(std::optional<ui::AttributedString> text) {
    {
        std::lock_guard lk(lock_);
        ui::Label::setText(text ? text->string() : std::string());
        attributed_ = std::move(text);
    }
    setNeedsDisplay();
}

std::optional<ui::AttributedString> XUIlabel::attributedText() const {
    std::lock_guard lk(lock_);
    return attributed_;
}

void XUIlabel::setFrame(const ui::Rect& frame) {
    const bool resized = frame.size != this->frame().size;
    ui::Label::setFrame(frame);
    // A pure move keeps the current picture, which depends on the size but not on the origin.
    if (resized) setNeedsDisplay();
}

void XUIlabel::setBackgroundColor(std::optional<ui::Color> color) {
    ui::Label::setBackgroundColor(color);
    setNeedsDisplay();
}

void XUIlabel::displayLayer() {
    // Both callbacks hold this strong reference, so the label outlives a drawing still waiting in
    // the queue.
    auto self = std::static_pointer_cast<XUIlabel>(shared_from_this());
    displayLayerBitmap(
        self, &drawingQueue(),
        [self](ui::Image& bitmap) {
            // drawTextInRect takes the same lock again on this thread, which works because the
            // mutex is recursive.
            std::lock_guard lk(self->lock_);
            if (auto bg = self->backgroundColor()) bitmap.fill(*bg);
            self->drawTextInRect(bitmap, self->bounds(), {});
        },
        [self](const std::shared_ptr<ui::Image>& bitmap, std::thread::id drawer) {
            self->layer().contents = bitmap;
            self->drawer_ = drawer;
        });
}

std::thread::id XUIlabel::lastDrawingThread() const { return drawer_; }

void XUIlabel::drawTextInRect(ui::Image& bitmap, const ui::Rect& rect, const ui::TextDrawOptions& options) const {
    std::lock_guard lk(lock_);
    if (!attributed_) return ui::Label::drawTextInRect(bitmap, rect, options);
    if (attributed_->length() == 0) return;
    // Like the plain text: the lines for the width, centred vertically.
    const ui::TextFrame lines(*attributed_, ui::Rect(0, 0, rect.width(), 0), numberOfLines());
    // The measured height centres the text: in a rect 40 high, text 16 high starts (40 - 16) / 2 =
    // 12 below the top.
    const double height = ui::TextFrame::suggestedSize(*attributed_, lines.visibleRange(), {rect.width(), 0}).height;
    ui::TextDrawOptions o = options;
    o.alignment = textAlignment();
    ui::drawText(bitmap, *attributed_, lines,
                 ui::Rect(rect.minX(), rect.minY() + (rect.height() - height) / 2, rect.width(), height), o);
}
