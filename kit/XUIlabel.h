#pragma once
// A plain label (one font, one colour, or attributed text) that draws its
// picture off the main thread, on one serial queue shared by all XUIlabels
// ("AsyncDraingQueue"): background and text go into a bitmap under the
// label's lock, and the bitmap becomes the layer's contents on the main
// queue. It never shows a highlighted state.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/sys/DispatchQueue.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextDrawing.h"

class XUIlabel : public ui::Label {
public:
    static std::shared_ptr<XUIlabel> create(const ui::Rect& frame = {});
    static sys::DispatchQueue& drawingQueue();

    void setHighlighted(bool) {}
    bool highlighted() const { return false; }

    // The text setters take the lock, so a drawing under way never sees half
    // a change, and ask for a new picture.
    void setText(std::string text);
    void setAttributedText(std::optional<ui::AttributedString> text);
    // The attributed text set last (none after setText).
    std::optional<ui::AttributedString> attributedText() const;

    // A new picture is asked for when the text, the background or the size changes.
    void setFrame(const ui::Rect& frame) override;
    void setBackgroundColor(std::optional<ui::Color> color) override;
    void setNeedsDisplay() { displayLayer(); }
    void displayLayer();

    // The thread that drew the current contents (for checks of the queue).
    std::thread::id lastDrawingThread() const;

    // The text as a label shows it, the attributed text in its own fonts and
    // colours; called under the lock on the drawing queue.
    void drawTextInRect(ui::Image& bitmap, const ui::Rect& rect, const ui::TextDrawOptions& options) const override;

private:
    explicit XUIlabel(const ui::Rect& frame) : ui::Label(frame) {}

    mutable std::recursive_mutex lock_;
    std::optional<ui::AttributedString> attributed_;
    std::thread::id drawer_;
};
