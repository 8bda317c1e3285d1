/*
 * Draws text with inline images, links, backgrounds, underlines and custom drawings into a bitmap
 * that becomes the layer's contents. Setters edit an attributed string or the image list;
 * setNeedsDisplay drops the cached frame, and displayLayer takes a snapshot that is drawn at once
 * or on the drawing queue. Callers count units of the label's text, while layout and drawing count
 * the layout string, which has one more character per image. lock_ covers the cached frame and is
 * taken again by nested calls, so it must be recursive; contentsMutex_ guards the finished bitmap.
 */
#include "kit/XLabel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "kit/LayerBitmap.h"
#include "platform/ui/Raster.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextUnits.h"

namespace {
constexpr const char* kDrawingQueueLabel = "XLabel.AsyncDrawingQueue";
constexpr double kHitMargin = 3;
const char32_t kPlaceholder = 0xFFFC;  // one character per inline image

// Turns points into pixels and rounds outwards, so a partly covered pixel is filled whole: at
// scale 2, x from 1.3 to 4.2 becomes 2.6 to 8.4 and fills columns 2 to 8. Clamping keeps the index
// inside the image, and a rectangle wholly outside draws nothing. Pixels are overwritten, not
// blended.
void fillRect(ui::Image& image, const ui::Rect& r, const ui::Color& c) {
    const double s = image.scale();
    int x0 = std::max(0, int(std::floor(r.minX() * s))), y0 = std::max(0, int(std::floor(r.minY() * s)));
    int x1 = std::min(image.pixelWidth(), int(std::ceil(r.maxX() * s)));
    int y1 = std::min(image.pixelHeight(), int(std::ceil(r.maxY() * s)));
    auto& px = image.mutablePixels();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::size_t i = (std::size_t(y) * image.pixelWidth() + x) * 4;
            px[i] = c.redByte();
            px[i + 1] = c.greenByte();
            px[i + 2] = c.blueByte();
            px[i + 3] = c.alphaByte();
        }
}

std::string lower(std::string s) {
    for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}
}  // namespace

// A label of a new size is drawn again at once on this thread: nothing is left
// for the drawing queue, and a drawing of the old size still on its way is
// dropped when it arrives (displayLayer).
static void redrawAtNewSize(XLabel& label) {
    // displayLayer needs shared_from_this, which throws while no shared_ptr owns the label, as
    // during construction.
    if (label.weak_from_this().expired()) return;
    const bool async = label.drawsAsynchronously;
    label.drawsAsynchronously = false;
    label.setNeedsDisplay();
    label.drawsAsynchronously = async;
}

std::shared_ptr<XLabel> XLabel::create(const ui::Rect& frame) { return std::shared_ptr<XLabel>(new XLabel(frame)); }

sys::DispatchQueue& XLabel::drawingQueue() {
    // Never destroyed: drawing may still be under way at exit.
    static auto& q = *new std::shared_ptr<sys::DispatchQueue>(sys::DispatchQueue::createSerial(kDrawingQueueLabel));
    return *q;
}

ui::AttributedString XLabel::attributedText() const {
    if (attributed_) return *attributed_;
    // Plain text keeps the label's own alignment, as any label does.
    ui::ParagraphStyle paragraph;
    paragraph.alignment = textAlignment();
    return ui::AttributedString(text(), {{ui::kFontAttributeName, font()},
                                         {ui::kForegroundColorAttributeName, textColor()},
                                         {ui::kParagraphStyleAttributeName, paragraph}});
}

void XLabel::setAttributedText(ui::AttributedString t) {
    // The plain text is emptied first: clearXAttributes takes an empty text to mean that the label
    // was given an attributed string, and goes back to the copy in setAttributed_.
    setText({});
    attributed_ = t;
    setAttributed_ = std::move(t);
    setNeedsDisplay();
}

void XLabel::setPlainText(const std::string& t) {
    attributed_.reset();
    setAttributed_.reset();
    setText(t);
    setNeedsDisplay();
}

void XLabel::setFrame(const ui::Rect& frame) {
    const ui::Size before = bounds().size;
    ui::Label::setFrame(frame);
    // A move alone keeps the layout and the bitmap, since neither depends on where the label
    // stands.
    if (bounds().size != before) redrawAtNewSize(*this);
}

void XLabel::setBounds(const ui::Rect& b) {
    const ui::Size before = bounds().size;
    ui::Label::setBounds(b);
    if (bounds().size != before) redrawAtNewSize(*this);
}

void XLabel::setNeedsDisplay() {
    {
        std::lock_guard lk(lock_);
        frame_.reset();
    }
    displayLayer();
}

ui::AttributedString XLabel::layoutString() const {
    ui::AttributedString base = attributedText();
    if (images_.empty()) return base;
    // Copy the text with one placeholder per image, keeping each character's attributes.
    std::string text;
    std::vector<std::pair<ui::TextRange, ui::Attributes>> attrs;
    std::size_t unit = 0, out = 0, img = 0;
    // Stable, so images with the same index keep the order in which they were inserted. snapshot
    // sorts the same way, which lets drawText match images to placeholders by position.
    auto sorted = images_;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.index < b.index; });
    std::vector<std::pair<std::size_t, ui::RunBox>> boxes;
    // Puts down each image whose index is not beyond the given text position. out counts units of
    // the new string and unit those of the old: for "ab" with an image at 1, the placeholder
    // stands at 1 and b moves from 1 to 2.
    auto placeImages = [&](std::size_t at) {
        while (img < sorted.size() && sorted[img].index <= at) {
            // The picture's box, centred on the middle of the glyphs beside it.
            const InlineImage& inlined = sorted[img];
            const ui::Font* near = base.attribute<ui::Font>(ui::kFontAttributeName, std::min(at, base.length() - 1));
            const ui::Font& f = near ? *near : font();
            const ui::EdgeInsets& m = inlined.margins;
            const ui::Size size = inlined.image ? inlined.image->size() : ui::Size{};
            const double height = size.height + m.top + m.bottom;
            const double middle = (f.ascender() + f.descender()) / 2;
            // The box reaches middle + height / 2 above the baseline and height / 2 - middle below
            // it. With ascender 16 and descender -4 the middle is 6, so a box 20 high gets 16
            // above and 4 below.
            boxes.push_back({out, ui::RunBox{size.width + m.left + m.right, middle + height / 2, height / 2 - middle}});
            text += ui::encodeUtf8(kPlaceholder);
            ++out;
            ++img;
        }
    };
    for (const auto& c : ui::textChars(base.string())) {
        placeImages(unit);
        text += base.string().substr(c.offset, c.bytes);
        attrs.push_back({ui::TextRange{out, c.units()}, base.attributesAt(unit)});
        out += c.units();
        unit += c.units();
    }
    // The largest index places the images still left, such as those at or past the end of the
    // text.
    placeImages(std::size_t(-1));
    ui::AttributedString s(text);
    for (auto& [r, a] : attrs) s.addAttributes(a, r);
    for (auto& [at, box] : boxes) s.addAttribute(ui::kRunBoxAttributeName, box, ui::TextRange{at, 1});
    return s;
}

// Builds the frame on first need and keeps it until a change resets frame_. The reference points
// into that cache, so use it while holding lock_, or copy it as snapshot does.
const ui::TextFrame& XLabel::textFrame() {
    std::lock_guard lk(lock_);
    if (!frame_) {
        const ui::AttributedString layout = layoutString();
        frame_.emplace(layout, bounds(), numberOfLines());
        // Drawing, decorations and taps all read the lines where they stand.
        frame_->alignLines(layout, textAlignment());
        if (verticalAlignment_ == VerticalTextAlignment::Center) frame_->centerLinesVertically();
    }
    return *frame_;
}

void XLabel::insertImage(std::shared_ptr<ui::Image> image, std::size_t index, ui::EdgeInsets margins) {
    {
        std::lock_guard lk(lock_);
        images_.push_back({index, std::move(image), margins});
        frame_.reset();
    }
    // Like a resize: a label that draws on the queue draws with its next
    // display.
    if (!drawsAsynchronously) setNeedsDisplay();
}

std::vector<std::pair<std::size_t, std::shared_ptr<ui::Image>>> XLabel::inlineImages() {
    std::lock_guard lk(lock_);
    std::vector<std::pair<std::size_t, std::shared_ptr<ui::Image>>> out;
    for (const auto& inlined : images_) out.emplace_back(inlined.index, inlined.image);
    return out;
}

void XLabel::removeAllImages() {
    {
        std::lock_guard lk(lock_);
        images_.clear();
        frame_.reset();
    }
    setNeedsDisplay();
}

void XLabel::clearXAttributes() {
    // Attributes added since the text was set all go, links and line spacing included; plain text
    // is drawn from the label's own font and colour again.
    attributed_ = text().empty() ? setAttributed_ : std::nullopt;
    setNeedsDisplay();
}

// Finds the first match of t near index, ignoring case, and hands its range to fn. The search
// window starts L units before index, or at 0. In "hello world hello", "hello" near 12 gives S = 7
// and len = min(10, 17) = 10; the window is "orld hello", and the match at 5 becomes 7 + 5 = 12.
// With an empty t, a window past the end or no match, fn is not called.
void XLabel::findAndApply(const std::string& t, std::size_t index, const std::function<void(ui::TextRange)>& fn) {
    const std::string whole = attributedText().string();
    const std::size_t L = ui::textLength(t), N = ui::textLength(whole);
    const std::size_t S = L < index ? index - L : 0;
    if (S >= N || L == 0) return;
    const std::size_t len = std::min(N - S, index + L);
    if (len == 0) return;
    std::string window = lower(ui::textSubstring(whole, S, len));
    std::size_t pos = window.find(lower(t));
    if (pos == std::string::npos) return;
    fn(ui::TextRange{S + ui::textLength(std::string_view(window).substr(0, pos)), L});
}

void XLabel::setBackgroundColorText(const ui::Color& color, const std::string& t, std::size_t index) {
    findAndApply(t, index, [&](ui::TextRange r) { setBackgroundColorRange(color, r); });
}

void XLabel::setTextColorText(const ui::Color& color, const std::string& t, std::size_t index) {
    findAndApply(t, index, [&](ui::TextRange r) { setTextColorRange(color, r); });
}

void XLabel::setBackgroundColorRange(const ui::Color& color, ui::TextRange range) {
    // For plain text this copy is built from the label's font, colour and alignment. Once stored
    // in attributed_ it comes before text(), until setPlainText or clearXAttributes lets go of it.
    // The other range setters work the same way.
    auto s = attributedText();
    s.addAttribute(backgroundAttributeName(), color, range);
    attributed_ = std::move(s);
    setNeedsDisplay();
}

void XLabel::setTextColorRange(const ui::Color& color, ui::TextRange range) {
    auto s = attributedText();
    s.addAttribute(ui::kForegroundColorAttributeName, color, range);
    attributed_ = std::move(s);
    setNeedsDisplay();
}

void XLabel::setUnderlinedRange(ui::TextRange range) {
    auto s = attributedText();
    s.addAttribute(underlineAttributeName(), 1, range);
    attributed_ = std::move(s);
    setNeedsDisplay();
}

void XLabel::setCustomDrawing(CustomDrawing fn, ui::TextRange range) {
    auto s = attributedText();
    // Held by shared_ptr so that decorations can tell runs apart by comparing pointers; two
    // std::function values cannot be compared.
    s.addAttribute(kCustomDrawingAttributeName, std::make_shared<CustomDrawing>(std::move(fn)), range);
    attributed_ = std::move(s);
    setNeedsDisplay();
}

void XLabel::addLink(Link link, ui::TextRange range) {
    // Takes effect with the next layout; no display is asked for.
    auto s = attributedText();
    s.addAttribute(kLinkAttributeName, std::move(link), range);
    attributed_ = std::move(s);
}

void XLabel::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    auto s = attributedText();
    if (s.length() == 0) return;
    ui::ParagraphStyle p = ui::ParagraphStyle::defaultStyle();
    p.alignment = textAlignment();
    p.lineSpacing = spacing;
    // Replaces the paragraph style of the whole text: the new one has the label's alignment and
    // this spacing, with defaults for the rest.
    s.addAttribute(ui::kParagraphStyleAttributeName, p, ui::TextRange{0, s.length()});
    attributed_ = std::move(s);
    setNeedsDisplay();
}

void XLabel::setVerticalTextAlignment(VerticalTextAlignment alignment) {
    {
        std::lock_guard lk(lock_);
        verticalAlignment_ = alignment;
    }
    setNeedsDisplay();
}

XLabel::Snapshot XLabel::snapshot() {
    std::lock_guard lk(lock_);
    // One lock spans these reads, so that layout, frame and images belong together. textFrame
    // takes the same lock again on this thread.
    Snapshot shot{layoutString(), textFrame(), images_, bounds(), backgroundColor(), hitAttribute_,
                  backgroundAttributeName(), underlineAttributeName(), customDrawingAttributeName(),
                  backgroundExtra(1.0 / ui::Screen::scale())};
    std::stable_sort(shot.images.begin(), shot.images.end(), [](auto& a, auto& b) { return a.index < b.index; });
    return shot;
}

std::vector<XLabel::Decoration> XLabel::drawXAttributes(const ui::Rect& rect) { return decorations(snapshot(), rect); }

std::vector<XLabel::Decoration> XLabel::decorations(const Snapshot& shot, const ui::Rect& rect) {
    std::vector<Decoration> out;
    const ui::AttributedString& layout = shot.layout;
    const double H = rect.height(), p = 1.0 / ui::Screen::scale();
    for (const auto& line : shot.frame.lines()) {
        const double y = line.origin.y;
        std::size_t i = line.range.location;
        while (i < line.range.end()) {
            // A run: characters with the same decoration attributes.
            auto key = [&](std::size_t k) {
                const Link* link = layout.attribute<Link>(kLinkAttributeName, k);
                const ui::Color* bg = layout.attribute<ui::Color>(shot.backgroundAttribute, k);
                const int* ul = layout.attribute<int>(shot.underlineAttribute, k);
                const auto* cd = shot.customDrawingAttribute
                                     ? layout.attribute<std::shared_ptr<CustomDrawing>>(shot.customDrawingAttribute, k)
                                     : nullptr;
                // Links and custom drawings compare by pointer, colours by value, so neighbouring
                // characters join one run only when they share the same link and drawing objects.
                return std::make_tuple(link ? link->get() : nullptr, bg ? std::optional(*bg) : std::nullopt,
                                       ul && *ul, cd ? *cd : nullptr);
            };
            auto k0 = key(i);
            std::size_t j = i + 1;
            while (j < line.range.end() && key(j) == k0) ++j;
            auto [link, bg, underline, custom] = k0;
            std::optional<ui::Color> fill;
            // While a link is pressed its runs turn grey and no other background is filled. Ranges
            // that share the link object light up together, also across lines.
            if (shot.hit) {
                if (link && link == shot.hit.get()) fill = ui::Color::rgba(2.0 / 3, 2.0 / 3, 2.0 / 3);
            } else {
                fill = bg;
            }
            if (fill || underline || custom) {
                const double x = line.origin.x + line.offsetForIndex(i);
                const double w = line.offsetForIndex(j) - line.offsetForIndex(i);
                // Line origins count upwards from the bottom and boxes downwards from the top, so
                // H - (...) flips them. With rect at 0, H 100, origin 80, ascent 15, descent 5 and
                // p 0.5, y0 is 74.5 and h is 20: the box runs from 5.5 to 25.5, and the underline
                // takes its last 0.5, from 25.
                const double y0 = y - line.descent - p;
                const double h = line.ascent + line.descent;
                ui::Rect box(x + rect.minX(), H - (y0 + h) + rect.minY(), w, h);
                // displayLayer paints the list in order, so a custom drawing lies over the fill
                // and the underline over both.
                if (fill)
                    out.push_back({ui::Rect(box.minX(), box.minY() - shot.backgroundExtra, w, h + shot.backgroundExtra),
                                   *fill, nullptr});
                if (custom) out.push_back({box, ui::Color::clear(), custom});
                if (underline)
                    out.push_back(
                        {ui::Rect(box.minX(), H - (y0 + p) + rect.minY(), w, p), ui::Color::rgba(1, 0, 0), nullptr});
            }
            i = j;
        }
    }
    return out;
}

void XLabel::displayLayer() {
    ++displays_;
    // Held by the completion below, so the label lives until its drawing has arrived.
    auto self = std::static_pointer_cast<XLabel>(shared_from_this());
    // The drawing queue works from a copy of what it draws, taken here: the
    // label's text and attributes may change on the main thread meanwhile.
    displayLayerBitmap(
        self, drawsAsynchronously ? &drawingQueue() : nullptr,
        [shot = snapshot()](ui::Image& image) {
            if (shot.background) image.fill(*shot.background);
            for (const auto& d : decorations(shot, shot.bounds)) {
                if (d.custom) (*d.custom)(image, d.rect);
                else if (d.color.alphaByte() > 0) fillRect(image, d.rect, d.color);
            }
            drawText(image, shot);  // over the decorations
        },
        [self, size = bounds().size](const std::shared_ptr<ui::Image>& image, std::thread::id drawer) {
            if (self->bounds().size != size) return;  // drawn for a size the label no longer has
            {
                std::lock_guard lk(self->contentsMutex_);
                self->contents_ = image;
                self->drawThread_ = drawer;
            }
            self->layer().contents = image;
        });
}

void XLabel::drawText(ui::Image& image, const Snapshot& shot) {
    // The n-th placeholder of the layout string stands for the n-th image by index.
    std::vector<std::size_t> placeholders;
    std::size_t unit = 0;
    for (const auto& c : ui::textChars(shot.layout.string())) {
        if (c.code == kPlaceholder) placeholders.push_back(unit);
        unit += c.units();
    }
    ui::TextDrawOptions options;
    options.attachment = [&](std::size_t at, const ui::Rect& box) {
        // The placeholders were collected in rising order, which lower_bound needs, and the place
        // in that list is the image's number. With placeholders at 1 and 4, a box at 4 gives n =
        // 1.
        const auto it = std::lower_bound(placeholders.begin(), placeholders.end(), at);
        const std::size_t n = std::size_t(it - placeholders.begin());
        // An entry without an image still takes up its margins in the line but paints nothing.
        if (n >= shot.images.size() || !shot.images[n].image) return;
        const ui::Image& picture = *shot.images[n].image;
        const ui::EdgeInsets& m = shot.images[n].margins;
        const ui::Rect place(box.minX() + m.left, box.minY() + m.top, picture.size().width, picture.size().height);
        ui::drawImage(image, picture, place, place);
    };
    ui::drawText(image, shot.layout, shot.frame, shot.bounds, options);
}

std::shared_ptr<ui::Image> XLabel::contents() const {
    std::lock_guard lk(contentsMutex_);
    return contents_;
}

std::thread::id XLabel::lastDrawingThread() const {
    std::lock_guard lk(contentsMutex_);
    return drawThread_;
}

int XLabel::displayCount() const { return displays_; }

std::size_t XLabel::indexOfPoint(ui::Point pt) {
    const ui::Rect b = bounds();
    // A tap up to 3 points above or below the label still counts; left and right are exact.
    if (pt.x < b.minX() || pt.x >= b.maxX() || pt.y < b.minY() - kHitMargin || pt.y >= b.maxY() + kHitMargin)
        return kNotFound;
    std::lock_guard lk(lock_);
    const ui::TextFrame& f = textFrame();
    if (f.lines().empty()) return kNotFound;
    const double H = b.height();
    for (const auto& line : f.lines()) {
        // Flipped to count from the top, as in decorations. The margins can make neighbouring
        // lines overlap; the first one in the frame's order that holds the point wins.
        ui::Rect r(line.origin.x, H - (line.origin.y + line.ascent) - kHitMargin, line.width,
                   line.ascent + line.descent + 2 * kHitMargin);
        if (!r.contains(pt)) continue;
        std::size_t idx = line.indexForPosition(pt.x - r.minX());
        std::size_t before = 0;
        for (const auto& inlined : images_) {
            // Placeholder position in the layout string.
            std::size_t shifted = inlined.index;
            // Turns an image's index in the text into its place in the layout string. For "abcd"
            // with images at 1 and 3, the placeholders stand at 1 and 3 + 1 = 4; a tap on d has
            // idx 5, both lie before it, and the answer is 5 - 2 = 3.
            for (const auto& other : images_)
                if (other.index < inlined.index) ++shifted;
            if (shifted < idx) ++before;
        }
        return idx - before;
    }
    return kNotFound;
}

ui::Size XLabel::sizeThatFits(const ui::Size& size) const {
    auto layout = layoutString();
    if (layout.length() == 0) return {};
    ui::TextRange measured{0, layout.length()};
    // The text is laid out without a line limit, then measured only up to the end of the last line
    // allowed: a limit of 2 on 5 lines gives last = 1. With fewer lines than the limit, all the
    // lines laid out count.
    if (numberOfLines() >= 1) {
        ui::TextFrame f(layout, ui::Rect(0, 0, size.width, size.height));
        if (f.lines().empty()) {
            measured.length = 0;
        } else {
            std::size_t last = std::min<std::size_t>(numberOfLines(), f.lines().size()) - 1;
            measured.length = f.lines()[last].range.end();
        }
    }
    ui::Size s = ui::TextFrame::suggestedSize(layout, measured, size);
    return ui::Size{std::ceil(s.width), std::ceil(s.height)};
}

// The size is practically without bounds, so the width does not force a line to wrap.
ui::Size XLabel::intrinsicContentSize() const { return sizeThatFits(ui::Size{1e9, 1e9}); }

XLabel::Link XLabel::linkAt(std::size_t index) const {
    auto s = attributedText();
    // index counts units of the label's text without placeholders, which is what indexOfPoint
    // answers.
    if (index == kNotFound || index >= s.length()) return nullptr;
    const Link* link = s.attribute<Link>(kLinkAttributeName, index);
    return link ? *link : nullptr;
}

void XLabel::touchesBegan(ui::Point p) {
    if (Link link = linkAt(indexOfPoint(p))) {
        hitAttribute_ = link;
        setNeedsDisplay();
    }
}

void XLabel::touchesMoved(ui::Point p) {
    if (!hitAttribute_) return;
    // Leaving the link ends the press, and sliding back does not bring it back, since only
    // touchesBegan sets hitAttribute_.
    if (linkAt(indexOfPoint(p)).get() == hitAttribute_.get()) return;
    hitAttribute_.reset();
    setNeedsDisplay();
}

void XLabel::touchesEnded(ui::Point) {
    if (!hitAttribute_) return;
    // touchesMoved drops a press that leaves its link, so one still held here counts as a tap and
    // the point is not looked at. The copy keeps the link alive if the handler causes
    // hitAttribute_ to be reset.
    Link pressed = hitAttribute_;
    if (linkHandler) linkHandler(*this, pressed);
    hitAttribute_.reset();
    setNeedsDisplay();
}

void XLabel::touchesCancelled(ui::Point) {
    if (!hitAttribute_) return;
    hitAttribute_.reset();
    setNeedsDisplay();
}
