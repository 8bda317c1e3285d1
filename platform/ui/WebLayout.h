#pragma once
// A page laid out and drawn: HTML and CSS laid out by the layout library
// (litehtml) over the document's HTML, with our own text metrics and fonts
// (platform/ui/Font.h, FontRendering.h), images from the page's loader and
// form controls drawn here. Coordinates are page points: (0, 0) is the
// page's top-left corner, widths are the view's.
//
// The layout library reads the document as written by layoutMarkup(): no
// scripts, elements at most 64 levels deep (deeper ones give only their
// content), tables in tables at most three deep (deeper ones are laid out
// as blocks), table spans, image sizes and attribute values within bounds,
// and no more of the page than its style work and the layout's bounds allow
// (kMaxStyleWork and the rest, below), so its recursive walks stay shallow
// and its work bounded whatever the page. Form controls reach it as empty
// replaced elements that name their node; elements a tap can act on and
// elements with an id attribute carry their node's id.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace ui {

class Canvas;
class WebDocument;

// What the layout asks of the page that holds it.
class WebLayoutResources {
public:
    virtual ~WebLayoutResources() = default;
    // The image at the address as the page wrote it; null while (or when)
    // there is none. The first ask may start loading it.
    virtual std::shared_ptr<const Image> layoutImage(const std::string& src) = 0;
    // A linked style sheet's text; "" when there is none.
    virtual std::string layoutStyleSheet(const std::string& href) = 0;
};

// What lies under a point of the page.
struct WebHit {
    // The nearest link's href as written ("" when none).
    std::string href;
    // The nearest element around the point that a tap can act on (a link,
    // a control, an element a script listens to); -1 when none.
    int node = -1;
    // The form control under the point; -1 when none.
    int control = -1;
};

class WebPageLayout {
public:
    // Marks elements with their node's id: those a tap can act on, which
    // also carry kTappableAttribute, and those with an id attribute.
    static constexpr const char* kNodeIdAttribute = "data-sf-node";
    static constexpr const char* kTappableAttribute = "data-sf-tap";
    // The font of form controls' text.
    static constexpr double kControlFontSize = 14;

    explicit WebPageLayout(WebLayoutResources& resources);
    ~WebPageLayout();
    WebPageLayout(const WebPageLayout&) = delete;
    WebPageLayout& operator=(const WebPageLayout&) = delete;

    // Lays the document out for a view of that size (points), when the
    // document, the width or an image changed since the last layout.
    void layout(const WebDocument& document, Size viewport);
    // The same, but a document new to this layout may be laid out only in
    // part, down to a little past `bottom` (page points): a long page's
    // first screen shows far sooner. partial() tells; the next layout of
    // either kind lays out the whole. A part is laid out as the whole page
    // would be above its end, except for what later elements place there
    // (fixed or absolutely placed boxes).
    void layoutDownTo(const WebDocument& document, Size viewport, double bottom);
    bool partial() const { return partial_; }
    // Something the layout cannot see changed (an image arrived).
    void invalidate() { dirty_ = true; }
    Size contentSize() const;
    // Draws the part of the page within visible (page points) into the
    // canvas, whose current transform maps page points.
    void draw(Canvas& canvas, const Rect& visible);
    WebHit hitTest(Point p) const;
    // Where the node's element lies, page points; nothing when it is not
    // laid out (or not marked: links, controls, listened-to elements,
    // elements with an id).
    std::optional<Rect> frameOf(int node) const;

    // The control that has the keyboard (drawn with a caret), -1 for none.
    int focusedControl = -1;

    // The HTML the layout library reads for the document.
    static std::string layoutMarkup(const WebDocument& document);
    // The markup of the first part of a page: the first markup laid out for
    // a first screen.
    static constexpr std::size_t kFirstMarkupBudget = 8u << 10;

    // What one layout may take. The layout library's work grows with the
    // nodes it lays out, and its styling with its selectors times its
    // elements (every selector is tried on every element): a page past
    // these is laid out in part, its first elements. The selectors' steps
    // are counted as well; past twice the style work, nothing more matches.
    static constexpr std::size_t kMaxStyleWork = 16'000'000;
    static constexpr std::size_t kMaxLayoutNodes = 60'000;
    static constexpr std::size_t kMaxLayoutMarkupBytes = 16u << 20;
    // What all the layouts of one document may take together, counted as
    // its selectors' steps and the bytes of markup laid out: a script that
    // keeps changing the page has it laid out anew each time, each layout
    // within the bounds above. Past this the page keeps its last layout
    // (relayoutsStopped()), whatever changes after.
    static constexpr std::uint64_t kMaxPageLayoutWork = 16 * std::uint64_t(kMaxStyleWork);
    std::uint64_t pageWorkLimit() const { return pageWorkLimit_; }
    void setPageWorkLimit(std::uint64_t work) { pageWorkLimit_ = work; }
    bool relayoutsStopped(const WebDocument& document) const {
        return document_ == &document && pageWork_ >= pageWorkLimit_;
    }
    // The glyphs the last draw painted: only those in its visible rectangle.
    std::size_t glyphsDrawn() const;
    // Why the last layout of the page holds only its first part, or was
    // styled only in part; "" when neither.
    const std::string& cutNote() const { return cutNote_; }

    struct Container;

private:
    enum class Cut { None, FirstPart, Bounds };
    struct MarkupBounds {
        // The first part of a page, cut only outside tables.
        std::size_t firstPartBytes = std::numeric_limits<std::size_t>::max();
        // The elements the page's style work allows over its selectors.
        std::size_t elements = std::numeric_limits<std::size_t>::max();
        std::size_t rules = 1;
        static MarkupBounds forRules(std::size_t rules);
    };
    struct Markup {
        Cut cut = Cut::None;
        std::size_t elements = 0;
        std::size_t nodes = 0;
    };
    // Writes the markup into out within the bounds.
    static Markup writeLayoutMarkup(const WebDocument& document, const MarkupBounds& bounds, std::string& out);
    static std::string cutNote(const Markup& written, const MarkupBounds& bounds, bool styleCut);

    std::unique_ptr<Container> container_;
    const WebDocument* document_ = nullptr;
    std::uint64_t version_ = ~std::uint64_t(0);
    // The work of the document's layouts so far.
    std::uint64_t pageWork_ = 0;
    std::uint64_t pageWorkLimit_ = kMaxPageLayoutWork;
    Size viewport_;
    bool dirty_ = true;
    bool partial_ = false;
    std::string cutNote_;
};

}  // namespace ui
