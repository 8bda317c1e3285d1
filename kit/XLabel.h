#pragma once
// The kit's label for attributed text. It renders into a bitmap on one
// serial queue shared by all XLabels ("XLabel.AsyncDrawingQueue") and hands
// the bitmap to the main thread (its layer's contents). Under the glyphs it
// draws decorations from its own attributes (background colour, red
// underline, custom drawing); inline images stand in the text; links
// highlight while pressed and call linkHandler when released on them.
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/DispatchQueue.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFrame.h"

class XLabel : public ui::Label {
public:
    static constexpr const char* kBackgroundColorAttributeName = "XBackgroundColorAttributeName";
    static constexpr const char* kUnderLineAttributeName = "XUnderLineAttibuteName";
    static constexpr const char* kCustomDrawingAttributeName = "XCustomDrawingAttributedName";
    static constexpr const char* kLinkAttributeName = "NSLink";
    static constexpr std::size_t kNotFound = std::size_t(-1);
    // Where the lines stand in the label's height.
    enum class VerticalTextAlignment { Top = 0, Center = 1 };

    // A link value; pressed links are compared by identity.
    using Link = std::shared_ptr<const void>;
    using LinkHandler = std::function<void(XLabel&, const Link&)>;
    // A custom decoration: called with the bitmap and the run's rectangle.
    using CustomDrawing = std::function<void(ui::Image&, const ui::Rect&)>;
    // One piece of the decorations, in view coordinates: a filled rectangle,
    // or the run's rectangle handed to a custom drawing.
    struct Decoration {
        ui::Rect rect;
        ui::Color color;
        std::shared_ptr<CustomDrawing> custom;
    };

    static std::shared_ptr<XLabel> create(const ui::Rect& frame = {});
    static sys::DispatchQueue& drawingQueue();

    double lineSpacing() const { return lineSpacing_; }
    // Spaces the lines of the text there is now; text set later has none.
    void setLineSpacing(double spacing);
    VerticalTextAlignment verticalTextAlignment() const { return verticalAlignment_; }
    void setVerticalTextAlignment(VerticalTextAlignment alignment);
    LinkHandler linkHandler;
    bool drawsAsynchronously = true;
    const Link& hitAttribute() const { return hitAttribute_; }

    // The attributed text (the plain text in the label's font and colour
    // when none was set).
    ui::AttributedString attributedText() const;
    void setAttributedText(ui::AttributedString text);
    void setPlainText(const std::string& text);

    // An inline picture stands at the text index, as wide as the picture and
    // its left and right margins, centred on the text's height (its top and
    // bottom margins taken with it).
    void insertImage(std::shared_ptr<ui::Image> image, std::size_t index, ui::EdgeInsets margins = {});
    // The inline images with the text index each stands at, in insertion order.
    std::vector<std::pair<std::size_t, std::shared_ptr<ui::Image>>> inlineImages();
    // Takes every inline image out (a reused label shows new text).
    void removeAllImages();
    // Back to the text as it was set, without the colours, backgrounds,
    // underlines, links and line spacing added since.
    void clearXAttributes();
    void setBackgroundColorText(const ui::Color& color, const std::string& text, std::size_t index);
    void setTextColorText(const ui::Color& color, const std::string& text, std::size_t index);
    void setBackgroundColorRange(const ui::Color& color, ui::TextRange range);
    void setTextColorRange(const ui::Color& color, ui::TextRange range);
    void setUnderlinedRange(ui::TextRange range);
    void setCustomDrawing(CustomDrawing fn, ui::TextRange range);
    void addLink(Link link, ui::TextRange range);

    std::size_t indexOfPoint(ui::Point p);
    ui::Size sizeThatFits(const ui::Size& size) const override;
    ui::Size intrinsicContentSize() const;

    void touchesBegan(ui::Point p);
    void touchesMoved(ui::Point p);
    void touchesEnded(ui::Point p);
    void touchesCancelled(ui::Point p);

    // Asks for a new display (the change notification).
    void setNeedsDisplay();
    // A new size lays the text out and draws it again: the drawn contents
    // would otherwise be stretched into the new frame.
    void setFrame(const ui::Rect& frame) override;
    void setBounds(const ui::Rect& bounds) override;
    // The decorations of the current text in the rectangle (view coordinates).
    std::vector<Decoration> drawXAttributes(const ui::Rect& rect);
    // The bitmap last handed to the layer, and the thread that drew it.
    std::shared_ptr<ui::Image> contents() const;
    std::thread::id lastDrawingThread() const;
    int displayCount() const;

protected:
    explicit XLabel(const ui::Rect& frame) : ui::Label(frame) { setNumberOfLines(0); }
    // The attribute names a subclass decorates by (no custom drawings for
    // null); a pressed link is grey only where the subclass tracks links.
    virtual const char* backgroundAttributeName() const { return kBackgroundColorAttributeName; }
    virtual const char* underlineAttributeName() const { return kUnderLineAttributeName; }
    virtual const char* customDrawingAttributeName() const { return kCustomDrawingAttributeName; }
    // Extra height of a background fill over ascent plus descent.
    virtual double backgroundExtra(double /*pixel*/) const { return 0; }

private:
    struct InlineImage {
        std::size_t index;
        std::shared_ptr<ui::Image> image;
        ui::EdgeInsets margins;
    };
    // What one display draws, copied under the lock.
    struct Snapshot {
        ui::AttributedString layout;
        ui::TextFrame frame;
        std::vector<InlineImage> images;  // by index
        ui::Rect bounds;
        std::optional<ui::Color> background;
        Link hit;
        const char* backgroundAttribute;
        const char* underlineAttribute;
        const char* customDrawingAttribute;
        double backgroundExtra;
    };
    Snapshot snapshot();
    static std::vector<Decoration> decorations(const Snapshot& shot, const ui::Rect& rect);
    void displayLayer();
    // The glyphs of the layout string and the inline images at their
    // placeholders, drawn into the snapshot's bounds of the bitmap.
    static void drawText(ui::Image& image, const Snapshot& shot);
    // Under the lock: the frame of the layout string in the bounds.
    const ui::TextFrame& textFrame();
    ui::AttributedString layoutString() const;
    void findAndApply(const std::string& text, std::size_t index, const std::function<void(ui::TextRange)>& fn);
    Link linkAt(std::size_t index) const;

    std::optional<ui::AttributedString> attributed_;
    std::optional<ui::AttributedString> setAttributed_;  // as setAttributedText gave it
    std::vector<InlineImage> images_;
    double lineSpacing_ = 0;
    VerticalTextAlignment verticalAlignment_ = VerticalTextAlignment::Top;
    Link hitAttribute_;
    std::recursive_mutex lock_;
    std::optional<ui::TextFrame> frame_;
    mutable std::mutex contentsMutex_;
    std::shared_ptr<ui::Image> contents_;
    std::thread::id drawThread_;
    int displays_ = 0;
};
