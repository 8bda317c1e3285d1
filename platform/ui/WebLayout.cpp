/*
 * Turns a page's node tree into positioned boxes and paints them, with litehtml doing the styling
 * and the box layout. The tree is written back out as bounded markup, which the library parses,
 * styles and renders; its questions about fonts, images, style sheets and drawing come back to
 * Container. Form controls travel through the library as images whose source names a node, and are
 * painted here from that node's state. Node ids written into the markup let hitTest and frameOf
 * get from a laid-out box back to the document. Layout must come before drawing or hit testing.
 */
#include "platform/ui/WebLayout.h"

#include <litehtml.h>
#include <litehtml/el_anchor.h>
#include <litehtml/el_base.h>
#include <litehtml/el_body.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_link.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_title.h>
#include <litehtml/el_tr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/sys/Url.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/FontRendering.h"
#include "platform/ui/TextUnits.h"
#include "platform/ui/WebDocument.h"

namespace ui {

namespace {

// The styles every page starts from: the usual look of HTML's elements.
// The layout library tries every rule on every element and parses a matched
// rule's declarations anew for each element it matches, so each element
// that needs a look has one rule here, and elements that are never shown
// are left out of the markup (layoutMarkup) rather than hidden by a rule.
const char* const kPageMasterStyles = R"CSS(
html, address, article, aside, details, div, dt, figcaption, footer, form, header, hgroup, main, nav, section,
summary { display: block; }
head, link, style { display: none; }
li { display: list-item; }
body { display: block; margin: 8px; color: #000000; }
p, dl { display: block; margin: 1em 0; }
pre, xmp, listing, plaintext { display: block; margin: 1em 0; white-space: pre; }
blockquote, figure { display: block; margin: 1em 40px; }
ul, menu, dir { display: block; margin: 1em 0; padding-left: 40px; list-style-type: disc; }
ol { display: block; margin: 1em 0; padding-left: 40px; list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; margin: 0; }
ol ol, ul ol { margin: 0; }
dd { display: block; margin-left: 40px; }
h1 { display: block; font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { display: block; font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { display: block; font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { display: block; margin: 1.33em 0; font-weight: bold; }
h5 { display: block; font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { display: block; font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
table { display: table; border-spacing: 2px; }
thead { display: table-header-group; } tbody { display: table-row-group; } tfoot { display: table-footer-group; }
tr { display: table-row; } col { display: table-column; } colgroup { display: table-column-group; }
td { display: table-cell; padding: 1px; }
th { display: table-cell; padding: 1px; font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }
b, strong { font-weight: bold; }
legend { display: block; font-weight: bold; }
i, em, cite, var, dfn { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 0.83em; } big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: 0.83em; } sup { vertical-align: super; font-size: 0.83em; }
a[href] { color: #1a5fb4; text-decoration: underline; }
hr { display: block; border-top: 1px solid #c0c0c0; margin: 0.5em 0; }
center { display: block; text-align: center; }
fieldset { display: block; border: 1px solid #c0c0c0; padding: 0.35em 0.75em 0.6em; margin: 0 2px; }
input, button, textarea, select, img { display: inline-block; }
)CSS";

// The made-up image source of a form control, followed by its node id: node 42 is
// "sunfall-control:42". ControlElement writes it and Container::controlNode reads it back, so both
// must agree on its form.
constexpr const char* kControlSource = "sunfall-control:";
// What a table and a picture may ask of the layout.
constexpr int kMaxTableSpan = 1000;
constexpr int kMaxImageSide = 8192;
constexpr int kMinFontSize = 1, kMaxFontSize = 400;
// The layout library lays a table's cells out several times over, so each
// table in a table's cell multiplies the work: tables nested deeper than
// this are laid out as plain blocks.
constexpr int kMaxTableNesting = 3;
// Nested blocks cost the layout library work that grows faster than their
// number: past this depth an element's tags are left out and its content
// joins its ancestor's.
constexpr std::size_t kMaxLayoutDepth = 64;

// The elements that writeLayoutMarkup turns into div, or drops, when they belong to a table nested
// too deep. They must go together: a cell left as td inside a flattened table would still ask for
// table layout.
bool isTablePart(const std::string& name) {
    return name == "table" || name == "caption" || name == "thead" || name == "tbody" || name == "tfoot" ||
           name == "tr" || name == "td" || name == "th" || name == "col" || name == "colgroup";
}
constexpr std::size_t kMaxLayoutAttributeBytes = 64u << 10;
// The layout library makes an element of every blank: a longer run of
// blanks (which only pre-formatted text shows) is cut to this length.
constexpr std::size_t kMaxWhitespaceRun = 64;

std::string withShortWhitespaceRuns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;
    for (char c : text) {
        // Different blanks count as one run and any other character ends it. Of 100 spaces in a
        // row the first 64 are kept and 36 are dropped.
        run = (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') ? run + 1 : 0;
        if (run <= kMaxWhitespaceRun) out += c;
    }
    return out;
}

litehtml::context& masterContext() {
    // The master styles are parsed once, at the first layout, and shared by every page. The object
    // is never deleted, so no destructor runs at exit while something could still refer to it.
    static auto& context = *new litehtml::context([] {
        litehtml::context c;
        c.load_master_stylesheet(kPageMasterStyles);
        return c;
    }());
    return context;
}

bool isFormControl(const std::string& name) {
    return name == "input" || name == "button" || name == "textarea" || name == "select";
}

// What kind of control an element is drawn as.
enum class ControlLook { TextField, Button, Checkbox, Radio, TextArea, Menu };

// Lower-cased because lookOf, controlLabel and neverShown compare it with lower-case words. An
// input without a type attribute counts as "text".
std::string inputType(const WebNode& n) { return sys::asciiLower(n.attributeOr("type", "text")); }

// Elements never shown, with all they hold.
bool neverShown(const WebNode& n) {
    static const auto& names = *new std::unordered_set<std::string_view>{
        "script", "template", "title",  "meta",  "base",     "noscript", "iframe",  "frame",
        "frameset", "video",  "audio",  "canvas", "svg",     "object",   "embed",   "datalist",
        "noembed", "noframes", "area",  "map",   "param",    "source",   "track"};
    // The hidden attribute counts by being present, whatever its value, so hidden="false" hides
    // the element too.
    if (names.count(n.name) || n.attribute("hidden")) return true;
    return n.name == "input" && inputType(n) == "hidden";
}

// Expects a form control. Input types not named here, such as "email", "number" or a misspelt one,
// fall through to a text field, so every input that is shown has some look.
ControlLook lookOf(const WebNode& n) {
    if (n.name == "button") return ControlLook::Button;
    if (n.name == "textarea") return ControlLook::TextArea;
    if (n.name == "select") return ControlLook::Menu;
    const std::string type = inputType(n);
    if (type == "submit" || type == "button" || type == "reset" || type == "image" || type == "file")
        return ControlLook::Button;
    if (type == "checkbox") return ControlLook::Checkbox;
    if (type == "radio") return ControlLook::Radio;
    return ControlLook::TextField;
}

Font controlFont() { return Font::systemFont(WebPageLayout::kControlFontSize); }

// The words a button or menu shows.
std::string controlLabel(const WebNode& n) {
    if (n.name == "button") return WebDocument::textContent(n);
    if (n.name == "select") {
        const std::string value = WebDocument::controlValue(n);
        // The value itself is the label when no option carries it, as after a script has set a
        // value the menu does not list.
        std::string label = value;
        WebDocument::walk(n, [&](const WebNode& o) {
            if (o.isElement("option") && WebDocument::controlValue(o) == value) label = WebDocument::textContent(o);
            // Elements are entered so that options inside an optgroup are found as well.
            return o.kind == WebNode::Kind::Element;
        });
        return label;
    }
    const std::string type = inputType(n);
    // A value attribute, even an empty one, comes before the built-in words below.
    if (const std::string* v = n.attribute("value")) return *v;
    if (type == "submit") return "提交";
    if (type == "reset") return "重置";
    if (type == "file") return "选择文件";
    if (type == "image") return n.attributeOr("alt", "提交");
    return "";
}

// Each break or tab becomes one blank, so the text keeps its length. controlSize measures a label
// through this and drawControl draws it through this; both have to, or the label would not fit the
// box made for it.
std::string singleLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

// The size a control takes when the page sets none.
Size controlSize(const WebNode& n) {
    const Font font = controlFont();
    const double line = font.lineHeight();
    const double em = font.pointSize();
    // Reads a positive count from an attribute. A missing or non-numeric one gives 0 from atoi,
    // and that, a negative number or anything from 1000 up takes the fallback: cols="5000" is laid
    // out as 20 columns.
    auto count = [&](const char* attribute, int fallback) {
        const int v = std::atoi(n.attributeOr(attribute).c_str());
        return v > 0 && v < 1000 ? v : fallback;
    };
    switch (lookOf(n)) {
        case ControlLook::Checkbox:
        case ControlLook::Radio: return {16, 16};
        // A column is taken as half an em, so the default 20 columns come to 10 em, plus 12 points
        // for the space at the sides.
        case ControlLook::TextArea: return {count("cols", 20) * em * 0.5 + 12, count("rows", 2) * line + 10};
        // The 36 points hold the 8 before the label and the arrow, which drawControl starts 20
        // points from the right edge. That leaves 8 points between the end of the label and the
        // arrow.
        case ControlLook::Menu: return {std::ceil(font.widthOfText(singleLine(controlLabel(n)))) + 36, std::ceil(line) + 11};
        case ControlLook::Button: return {std::ceil(font.widthOfText(singleLine(controlLabel(n)))) + 24, std::ceil(line) + 11};
        case ControlLook::TextField: break;
    }
    return {count("size", 20) * em * 0.5 + 12, std::ceil(line) + 11};
}

Color colorOf(const litehtml::web_color& c) { return Color::rgba(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0); }
Rect rectOf(const litehtml::position& p) { return Rect(p.x, p.y, p.width, p.height); }

// The selector matching the layout library does while it styles a page:
// every rule is tried on every element, and a rule's other parts walk the
// element's ancestors or siblings, each step trying them again, which a
// hostile style sheet makes grow without end. Each step is counted, and
// once the page has spent its bound nothing more matches.
struct StyleWork {
    // Steps counted so far. It never passes limit while counting is on, which the subtraction in
    // spend() relies on.
    std::size_t spent = 0;
    // 0 while nothing is counted (between stylings).
    std::size_t limit = 0;
    // Stays set once the bound was hit, until a new StyleWork replaces this one; layoutDownTo
    // reads it to write the cut note.
    bool cut = false;
    bool spend(std::size_t steps) {
        // Tested before cut, so once layoutDownTo has set limit back to 0, selector lookups such
        // as frameOf's are answered even on a page whose styling was cut short.
        if (limit == 0) return true;
        // Compares with what is left rather than adding first, so a huge step count cannot
        // overflow. With a limit of 10 and 8 spent, a request for 3 is refused, spent stays 8, and
        // a later request for 1 is refused too because cut is set.
        if (cut || steps > limit - spent) {
            cut = true;
            return false;
        }
        spent += steps;
        return true;
    }
};

// An element of the layout library whose selector steps are counted: each
// try of a selector on it, and each scan of its children for a sibling.
// Every kind of element the page's markup makes is one, but list items and
// header cells (whose steps come through their lists' and rows' scans).
template <class Tag>
class CountedTag : public Tag {
public:
    CountedTag(StyleWork& work, const std::shared_ptr<litehtml::document>& doc) : Tag(doc), work_(work) {}
    int select(const litehtml::css_selector& selector, bool pseudo) override {
        // A refused try reads as "no match", so the styling goes on to its end, only without the
        // remaining rules.
        return work_.spend(1) ? Tag::select(selector, pseudo) : int(litehtml::select_no_match);
    }
    litehtml::element::ptr find_adjacent_sibling(const litehtml::element::ptr& el, const litehtml::css_selector& selector,
                                                 bool pseudo, bool* isPseudo) override {
        // The whole child count is charged before the search, since it may have to look at each of
        // them. Null tells the library there is no such sibling.
        if (!work_.spend(this->get_children_count())) return nullptr;
        return Tag::find_adjacent_sibling(el, selector, pseudo, isPseudo);
    }
    litehtml::element::ptr find_sibling(const litehtml::element::ptr& el, const litehtml::css_selector& selector,
                                        bool pseudo, bool* isPseudo) override {
        if (!work_.spend(this->get_children_count())) return nullptr;
        return Tag::find_sibling(el, selector, pseudo, isPseudo);
    }

private:
    // The container's own counter, held by reference. The layout drops its page before the
    // container's members go, so the elements do not outlast it.
    StyleWork& work_;
};

// A form control for the layout library: a replaced element whose picture
// the container draws (see draw_background).
class ControlElement : public CountedTag<litehtml::el_image> {
public:
    using CountedTag::CountedTag;
    void parse_attributes() override {
        // Has to come before the base class reads its attributes, which is when the image source
        // is taken. The id is there because writeLayoutMarkup marks every control with
        // kNodeIdAttribute.
        set_attr("src", (std::string(kControlSource) + get_attr(WebPageLayout::kNodeIdAttribute, "")).c_str());
        litehtml::el_image::parse_attributes();
    }
};

// Tables a style sheet makes (display: table on other elements) cost the
// same: nested past the limit, they and their parts are laid out as blocks.
// An element's styles are read after its descendants', so each finds its
// ancestors as written.
template <class Tag>
class TableBoundTag : public CountedTag<Tag> {
public:
    using CountedTag<Tag>::CountedTag;
    void parse_styles(bool reparse) override {
        // The first reading gives the display the page asked for, which flattens() judges. Only
        // then is the override added and the styles read a second time; "!important" lets it win
        // over the page's own declaration.
        Tag::parse_styles(reparse);
        if (!flattens()) return;
        this->add_style("display: block !important", "");
        Tag::parse_styles(true);
    }

private:
    static bool isTable(litehtml::style_display d) {
        return d == litehtml::display_table || d == litehtml::display_inline_table;
    }
    bool flattens() const {
        const litehtml::style_display own = this->get_display();
        const bool table = isTable(own);
        // Relies on the library's enumeration keeping the table part displays next to each other,
        // from caption to row group. Anything outside that range and not a table is left alone.
        if (!table && (own < litehtml::display_table_caption || own > litehtml::display_table_row_group)) return false;
        // With a limit of 3, a table that has three tables above it is the fourth and is
        // flattened. A cell in the third table also counts three, its own included, and stays a
        // cell; a cell in the fourth counts four and becomes a block.
        int tables = 0;
        for (auto p = this->parent(); p; p = p->parent()) tables += isTable(p->get_display());
        // A part goes with its own table, the nearest of those counted.
        return tables >= kMaxTableNesting + (table ? 0 : 1);
    }
};

// Picks the counted version of the element the library would make for a tag. Null leaves the
// making to the library itself. Tags with no class of their own become plain html_tag elements,
// which a style sheet may turn into tables, hence the bounded kind at the end.
std::shared_ptr<litehtml::element> boundedElement(const std::string& tag, const std::shared_ptr<litehtml::document>& doc,
                                                  StyleWork& work) {
    if (tag == "div") return std::make_shared<TableBoundTag<litehtml::el_div>>(work, doc);
    if (tag == "p") return std::make_shared<TableBoundTag<litehtml::el_para>>(work, doc);
    if (tag == "a") return std::make_shared<TableBoundTag<litehtml::el_anchor>>(work, doc);
    // The elements the layout library makes its own kinds of keep their kinds.
    if (tag == "table") return std::make_shared<CountedTag<litehtml::el_table>>(work, doc);
    // Real table elements are not bounded here: writeLayoutMarkup has already written the ones
    // nested too deep as div.
    if (tag == "td") return std::make_shared<CountedTag<litehtml::el_td>>(work, doc);
    if (tag == "tr") return std::make_shared<CountedTag<litehtml::el_tr>>(work, doc);
    if (tag == "img") return std::make_shared<CountedTag<litehtml::el_image>>(work, doc);
    if (tag == "br") return std::make_shared<CountedTag<litehtml::el_break>>(work, doc);
    if (tag == "body") return std::make_shared<CountedTag<litehtml::el_body>>(work, doc);
    if (tag == "font") return std::make_shared<CountedTag<litehtml::el_font>>(work, doc);
    if (tag == "base") return std::make_shared<CountedTag<litehtml::el_base>>(work, doc);
    if (tag == "link") return std::make_shared<CountedTag<litehtml::el_link>>(work, doc);
    if (tag == "title") return std::make_shared<CountedTag<litehtml::el_title>>(work, doc);
    if (tag == "html") return std::make_shared<CountedTag<litehtml::html_tag>>(work, doc);
    // Header cells and list items, and what holds no element (style, script).
    static const auto& own = *new std::unordered_set<std::string_view>{"th", "li", "style", "script"};
    if (own.count(tag)) return nullptr;
    return std::make_shared<TableBoundTag<litehtml::html_tag>>(work, doc);
}

}  // namespace

// ---- the markup the layout reads

namespace {

// How many selectors a style sheet holds (each of a rule's selectors is
// tried on every element), those of its @media and @supports blocks too.
std::size_t countSelectors(std::string_view css) {
    // start is where the current prelude begins and commas counts the commas seen since then, so
    // "h1, h2 {" has one comma and adds two selectors.
    std::size_t count = 0, commas = 0, start = 0;
    // For each open block: whether it holds rules (the sheet, an @media
    // block) rather than declarations.
    std::vector<bool> holdsRules{true};
    for (std::size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const std::size_t end = css.find("*/", i + 2);
            // An unclosed comment, like an unclosed string below, swallows the rest of the sheet,
            // so the count ends with what came before it.
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else if (c == '"' || c == '\'') {
            // Strings are skipped whole, so a brace or comma in content: "{," does not upset the
            // block stack or the count.
            const std::size_t end = css.find(c, i + 1);
            if (end == std::string_view::npos) break;
            i = end;
        } else if (c == '{') {
            bool rules = false;
            // Only a block that holds rules has selectors before its inner braces. Inside
            // declarations an opening brace is just pushed, so that its closing one finds a match.
            if (holdsRules.back()) {
                std::string_view prelude = css.substr(start, i - start);
                const std::size_t first = prelude.find_first_not_of(" \t\r\n\f");
                prelude = first == std::string_view::npos ? std::string_view() : prelude.substr(first);
                if (!prelude.empty() && prelude.front() == '@') {
                    // Nine characters are enough to hold "@supports", the longer of the two names.
                    // Blocks of other at-rules are entered as declarations and add nothing.
                    const std::string at = sys::asciiLower(prelude.substr(0, 9));
                    rules = at.starts_with("@media") || at.starts_with("@supports");
                } else if (!prelude.empty()) {
                    count += commas + 1;
                }
            }
            holdsRules.push_back(rules);
            start = i + 1;
            commas = 0;
        } else if (c == '}' || (c == ';' && holdsRules.back())) {
            // The sheet's own entry at the bottom is never popped, so a stray closing brace cannot
            // leave holdsRules empty for the back() calls.
            if (c == '}' && holdsRules.size() > 1) holdsRules.pop_back();
            // A semicolon between rules ends a statement such as @import, and the next prelude
            // starts after it. Within declarations a semicolon is ignored.
            start = i + 1;
            commas = 0;
        } else if (c == ',' && holdsRules.back()) {
            ++commas;
        }
    }
    return count;
}

bool isStyleSheetLink(const WebNode& n) {
    // The word is looked for anywhere in rel, since the attribute may hold a list of words.
    return n.isElement("link") && sys::asciiLower(n.attributeOr("rel")).find("stylesheet") != std::string::npos;
}

// The selectors the layout library tries on every element of the page: the
// master style sheet's, the page's style elements' and, given the page's
// resources, its linked sheets'.
std::size_t styleRules(const WebDocument& document, WebLayoutResources* resources) {
    // The master sheet never changes, so it is counted once for the whole run.
    static const std::size_t master = countSelectors(kPageMasterStyles);
    std::size_t rules = master;
    WebDocument::walk(document.root(), [&](const WebNode& n) {
        if (n.kind == WebNode::Kind::Text && n.parent && n.parent->isElement("style")) rules += countSelectors(n.text);
        // Without resources the linked sheets are left out, as in layoutMarkup. The rule count is
        // then lower and the element bound that forRules derives from it higher.
        if (resources && isStyleSheetLink(n)) rules += countSelectors(resources->layoutStyleSheet(n.attributeOr("href")));
        return n.kind != WebNode::Kind::Text;
    });
    return rules;
}

}  // namespace

// Shares the styling work out over the page: each rule is tried on each element, so twice the
// rules leaves half the elements. Both figures are at least 1, which keeps the division defined
// and lets even a page with an enormous sheet write its first element.
WebPageLayout::MarkupBounds WebPageLayout::MarkupBounds::forRules(std::size_t rules) {
    MarkupBounds bounds;
    bounds.rules = std::max<std::size_t>(1, rules);
    bounds.elements = std::max<std::size_t>(1, kMaxStyleWork / bounds.rules);
    return bounds;
}

std::string WebPageLayout::layoutMarkup(const WebDocument& document) {
    std::string out;
    writeLayoutMarkup(document, MarkupBounds::forRules(styleRules(document, nullptr)), out);
    return out;
}

WebPageLayout::Markup WebPageLayout::writeLayoutMarkup(const WebDocument& document, const MarkupBounds& bounds,
                                                       std::string& out) {
    // The caller reuses one buffer over several rounds, each of which writes the markup from the
    // beginning.
    out.clear();
    // A first guess only, held to 1 MB so that a large byte bound does not reserve memory a small
    // page never fills.
    out.reserve(std::min<std::size_t>(bounds.firstPartBytes, 1u << 20));
    const bool everything = document.clicksListenedEverywhere;
    // A table's columns depend on all its rows: the first part is cut only
    // outside tables (the bounds cut anywhere), and the elements open at the
    // cut are closed.
    int tables = 0, flatTables = 0;
    // Tells the caller how much was written and why it stopped; layoutDownTo decides from it
    // whether another round is needed.
    Markup written;
    bool cut = false;
    // The tag written for each element open ("" for one left out).
    std::vector<std::string_view> open;
    // Counts open tags that were really written. Elements left out for depth are on the open stack
    // but not counted here.
    std::size_t depth = 0;
    WebDocument::walk(
        document.root(),
        [&](const WebNode& n) {
            // Checked before each node is written. Once cut is set every later node is refused,
            // but the leave callback still runs for the elements already entered, and that is what
            // closes their tags.
            if (!cut && out.size() >= bounds.firstPartBytes && tables + flatTables == 0) {
                cut = true;
                written.cut = Cut::FirstPart;
            }
            if (!cut && (written.elements >= bounds.elements || written.nodes >= kMaxLayoutNodes ||
                         out.size() >= kMaxLayoutMarkupBytes)) {
                cut = true;
                written.cut = Cut::Bounds;
            }
            if (cut) return false;
            if (n.kind == WebNode::Kind::Text) {
                // Text counts as a node but not as an element, because the element bound stands
                // for selector matching and rules are tried on elements.
                ++written.nodes;
                // The parser reads the inside of a style element as raw text. Escaping would turn
                // "ul > li" into "ul &gt; li" and break the rule, so only other text is escaped.
                const WebNode* parent = n.parent;
                if (parent && (parent->name == "style"))
                    out += n.text;
                else
                    appendHtmlEscaped(out, withShortWhitespaceRuns(n.text), false);
                return false;
            }
            if (n.kind != WebNode::Kind::Element || neverShown(n)) return false;
            const bool control = isFormControl(n.name);
            // Equality is enough, as depth grows by one at a time and stops growing here. The text
            // of a 65th nested div lands in the 64th. Controls and void elements are still
            // written, since they hold nothing that would nest further.
            if (depth == kMaxLayoutDepth && !control && !isVoidHtmlElement(n.name)) {
                // The empty entry tells the leave callback that this element has no end tag to
                // write.
                open.push_back({});
                return true;
            }
            std::string_view tag = n.name;
            // Three tables may be open at once. A fourth is written as div, and so is every table
            // part below it until it closes, including those of further tables inside it.
            if (isTablePart(n.name) && (flatTables > 0 || (n.name == "table" && tables == kMaxTableNesting))) {
                // A column has nothing to show outside a table and would only leave an empty
                // block, so it is dropped.
                if (n.name == "col" || n.name == "colgroup") return false;
                tag = "div";
            }
            ++written.elements;
            ++written.nodes;
            out += '<';
            out += tag;
            // Elements a tap may be meant for. When clicks are listened for on the document or
            // body this is every element, which adds two attributes to each tag.
            const bool tappable = control || n.name == "a" || n.listensForClicks || n.attribute("onclick") ||
                                  n.name == "label" || everything;
            // An element with an id of its own is marked so that frameOf can find it, but without
            // the tappable mark hitTest does not report it as the tapped node.
            const bool marked = tappable || n.attribute("id");
            // The page's own copies of the two internal attributes are dropped: a page that wrote
            // them itself could make a tap point at a different node.
            for (const auto& [name, value] : n.attributes) {
                if (name == WebPageLayout::kNodeIdAttribute || name == WebPageLayout::kTappableAttribute ||
                    name.empty())
                    continue;
                // Spans are forced into 1 to 1000: colspan="0" or "x" becomes 1 and "5000" becomes
                // 1000. Image sides over 8192 are lowered to it, while tables and cells keep their
                // sizes as written.
                std::string v = value;
                if (name == "colspan" || name == "rowspan" || name == "span")
                    v = std::to_string(std::clamp(std::atoi(value.c_str()), 1, kMaxTableSpan));
                else if ((name == "width" || name == "height") && n.name != "table" && n.name != "td" &&
                         n.name != "th" && std::atoi(value.c_str()) > kMaxImageSide)
                    v = std::to_string(kMaxImageSide);
                // A control's picture is the container's: no source of its own.
                if (control && name == "src") continue;
                // No value the layout reads is that long (a script may store
                // anything in an attribute).
                if (value.size() > kMaxLayoutAttributeBytes) continue;
                out += ' ';
                out += name;
                out += "=\"";
                appendHtmlEscaped(out, v, true);
                out += '"';
            }
            if (marked) out += " " + std::string(WebPageLayout::kNodeIdAttribute) + "=\"" + std::to_string(n.id) + "\"";
            if (tappable) out += " " + std::string(WebPageLayout::kTappableAttribute) + "=\"1\"";
            // A control whose page gives no height gets its usual one written in, rounded up. Its
            // width reaches the library through get_image_size, from the same controlSize.
            if (control && !n.attribute("height")) {
                const Size s = controlSize(n);
                out += " height=\"" + std::to_string(int(std::ceil(s.height))) + "\"";
            }
            out += '>';
            // Void elements and controls return false, so leave is not called for them and nothing
            // may be pushed on open.
            if (isVoidHtmlElement(n.name)) return false;
            // A control's content is drawn by the container, not laid out.
            if (control) {
                out += "</" + n.name + ">";
                return false;
            }
            // The tag tells a flattened table from a real one. The leave callback makes the same
            // test with the same tag, which keeps the two counters balanced.
            if (n.name == "table") ++(tag == "div" ? flatTables : tables);
            // A view of the node's name or of the literal "div"; the document is not changed
            // during the walk, so it stays valid until its leave.
            open.push_back(tag);
            ++depth;
            return true;
        },
        [&](const WebNode& n) {
            const std::string_view tag = open.back();
            open.pop_back();
            // A left-out element raised neither depth nor a table counter, so there is nothing to
            // lower.
            if (tag.empty()) return;
            --depth;
            if (n.name == "table") --(tag == "div" ? flatTables : tables);
            out += "</";
            out += tag;
            out += '>';
        });
    return written;
}

// ---- the container

struct WebPageLayout::Container final : litehtml::document_container {
    // One font handed to the library, with the decorations that draw_text adds itself.
    struct FontEntry {
        Font font;
        bool underline = false;
        bool strike = false;
        // Each word's width, measured once: a page repeats its words, and
        // every layout at a new width asks again.
        std::unordered_map<std::string, int> widths;
    };

    explicit Container(WebLayoutResources& r) : resources(r) {}

    WebLayoutResources& resources;
    // The document of the latest layout call, in which controlNode looks up the ids found in image
    // sources.
    const WebDocument* document = nullptr;
    Size viewport;
    // The node id of the control that has the focus, or -1 for none; copied from the layout's own
    // field before each layout and each drawing.
    int focusedControl = -1;
    // A font's handle is its position here plus one. Entries are only added while a page lives,
    // since taking one out would shift the handles of those after it.
    std::vector<FontEntry> fonts;
    std::shared_ptr<litehtml::document> page;
    // While drawing.
    Canvas* canvas = nullptr;
    std::unique_ptr<GlyphPainter> painter;
    // Clips the library has set and not yet taken back; draw() undoes any that are left.
    int clips = 0;
    // The page's part being drawn: a run's glyphs outside it are not painted
    // (a page's one long word may reach millions of points to the right).
    Rect visibleArea;
    std::size_t glyphs = 0;
    // Counted while the layout library styles the page.
    StyleWork styleWork;

    // Glyphs may still be waiting in the painter. It is called before the canvas is drawn on or
    // clipped directly, so that text lands below what is painted later and under the clip it
    // belongs to.
    void flushText() {
        if (painter) painter->flush();
    }

    const WebNode* controlNode(const std::string& src) const {
        // Sources without the prefix are ordinary images. An id whose node is not a form control
        // gives null as well, so callers can rely on a control.
        if (!document || src.rfind(kControlSource, 0) != 0) return nullptr;
        const WebNode* n = document->node(std::atoi(src.c_str() + std::strlen(kControlSource)));
        return n && isFormControl(n->name) ? n : nullptr;
    }

    void drawRun(const std::string& text, const Font& font, const Color& color, double x, double top) {
        if (!canvas) return;
        // A run wholly above or below the part being drawn costs nothing further.
        if (top > visibleArea.maxY() || top + font.lineHeight() < visibleArea.minY()) return;
        if (!painter) painter = std::make_unique<GlyphPainter>(*canvas);
        // Characters left of the visible area still move x on but are not painted, and the loop
        // ends at the first one starting past its right edge.
        for (std::size_t i = 0; i < text.size() && x <= visibleArea.maxX();) {
            const TextChar ch = decodeCharAt(text, i);
            const double advance = font.advance(ch.code);
            if (x + advance >= visibleArea.minX()) {
                painter->draw(ch.code, Rect(x, top, advance, font.lineHeight()), font, color);
                ++glyphs;
            }
            x += advance;
            // Steps at least one byte, so a character reported with no length cannot hold the loop
            // in place.
            i += std::max<std::size_t>(1, ch.bytes);
        }
    }

    // ---- litehtml's questions
    litehtml::uint_ptr create_font(const char*, int size, int weight, litehtml::font_style, unsigned int decoration,
                                   litehtml::font_metrics* fm) override {
        // A style sheet can ask for any size, zero and below included; fonts are made from 1 to
        // 400 points.
        const int points = std::clamp(size, kMinFontSize, kMaxFontSize);
        FontEntry e;
        // There are two weights: 600 and up is bold, so 500 is drawn regular. The italic style is
        // not used.
        e.font = weight >= 600 ? Font(Font::kBoldSystemFontName, points, FontWeight::Bold) : Font::systemFont(points);
        e.underline = (decoration & litehtml::font_decoration_underline) != 0;
        e.strike = (decoration & litehtml::font_decoration_linethrough) != 0;
        if (fm) {
            fm->ascent = int(std::round(e.font.ascender()));
            // The library wants the descent as a positive distance below the baseline, hence the
            // sign change.
            fm->descent = int(std::round(-e.font.descender()));
            fm->height = int(std::round(e.font.lineHeight()));
            fm->x_height = int(std::round(points * 0.5));
            // Underlined or struck text needs its blanks drawn too, or the line would have gaps
            // between the words.
            fm->draw_spaces = e.underline || e.strike;
        }
        fonts.push_back(e);
        // The size after the push is the new entry's index plus one, so a valid handle is never 0.
        return fonts.size();
    }
    // Entries stay until layoutDownTo clears them all, together with the page that used them.
    void delete_font(litehtml::uint_ptr) override {}
    const FontEntry& fontOf(litehtml::uint_ptr handle) const {
        static const auto& fallback = *new FontEntry{};
        return handle >= 1 && handle <= fonts.size() ? fonts[handle - 1] : fallback;
    }
    int text_width(const char* text, litehtml::uint_ptr font) override {
        // The tiny subtraction keeps rounding noise from adding a whole unit: 12.0000000001 gives
        // 12, while 12.3 gives 13.
        auto measure = [&](const Font& f) { return int(std::ceil(f.widthOfText(text) - 1e-9)); };
        // An unknown handle is measured with the shared fallback, which is const and so has no
        // cache to fill.
        if (font < 1 || font > fonts.size()) return measure(fontOf(font).font);
        FontEntry& f = fonts[font - 1];
        // One lookup serves both cases: a new word is entered with 0 and then measured, a known
        // one comes straight back.
        auto [at, added] = f.widths.try_emplace(text, 0);
        if (added) at->second = measure(f.font);
        return at->second;
    }
    void draw_text(litehtml::uint_ptr, const char* text, litehtml::uint_ptr font, litehtml::web_color color,
                   const litehtml::position& pos) override {
        const FontEntry& f = fontOf(font);
        const Color c = colorOf(color);
        drawRun(text, f.font, c, pos.x, pos.y);
        if (f.underline || f.strike) {
            // The glyphs go out first, so the line is painted over them.
            flushText();
            const double width = f.font.widthOfText(text);
            // A fourteenth of the font size, but never under 1: 14 points gives 1 and 28 points
            // gives 2.
            const double thickness = std::max(1.0, f.font.pointSize() / 14);
            if (f.underline) canvas->fillRect(Rect(pos.x, pos.y + f.font.ascender() + 1, width, thickness), c);
            if (f.strike) canvas->fillRect(Rect(pos.x, pos.y + f.font.ascender() * 0.65, width, thickness), c);
        }
    }
    // Whole-number arithmetic that rounds down: 12 becomes 16, and 10 becomes 13.
    int pt_to_px(int pt) const override { return pt * 4 / 3; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return Font::kSystemFontName; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override {
        flushText();
        const Rect box = rectOf(marker.pos);
        const Color c = colorOf(marker.color);
        switch (marker.marker_type) {
            case litehtml::list_style_type_none: return;
            case litehtml::list_style_type_disc:
                // A corner radius of half the width makes the filled box a disc; the circle below
                // does the same with an outline.
                canvas->fillRect(box, c, 1, box.width() / 2);
                return;
            case litehtml::list_style_type_circle:
                canvas->strokeInside(box, 1, c, 1, box.width() / 2);
                return;
            case litehtml::list_style_type_square:
                canvas->fillRect(box, c);
                return;
            // Every other list type, letters and roman numerals among them, is numbered with
            // decimal digits.
            default: break;
        }
        // Numbered: the number ends where the marker's box does.
        const Font font = Font::systemFont(std::max(8.0, box.height() * 2.2));
        const std::string label = std::to_string(std::max(1, marker.index)) + ".";
        const double width = font.widthOfText(label);
        drawRun(label, font, c, box.maxX() - width, box.midY() - font.lineHeight() * 0.6);
    }
    void load_image(const char* src, const char*, bool) override {
        // The image is asked for as soon as the library meets it and the answer is dropped;
        // get_image_size and draw_background ask again. Controls have no image to load.
        if (src && *src && !controlNode(src)) resources.layoutImage(src);
    }
    void get_image_size(const char* src, const char*, litehtml::size& sz) override {
        sz.width = sz.height = 0;
        if (!src) return;
        // A control reports the size its look needs, as if it were a picture of that size.
        if (const WebNode* control = controlNode(src)) {
            const Size s = controlSize(*control);
            sz.width = int(std::ceil(s.width));
            sz.height = int(std::ceil(s.height));
            return;
        }
        // An image the resources do not have keeps the size of zero set above.
        if (auto image = resources.layoutImage(src)) {
            sz.width = std::min(kMaxImageSide, int(std::ceil(image->size().width)));
            sz.height = std::min(kMaxImageSide, int(std::ceil(image->size().height)));
        }
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override {
        flushText();
        const Rect clip = rectOf(bg.clip_box);
        if (bg.color.alpha > 0) {
            canvas->save();
            canvas->clip(clip);
            // The colour covers the border box with the top-left corner's radius used for all four
            // corners, while the clip box limits what shows.
            canvas->fillRect(rectOf(bg.border_box), colorOf(bg.color), 1, bg.border_radius.top_left_x);
            canvas->restore();
        }
        if (bg.image.empty()) return;
        // The library paints a replaced element's picture through this call, so this is where a
        // form control gets drawn.
        if (const WebNode* control = controlNode(bg.image)) return drawControl(*control, rectOf(bg.origin_box));
        auto image = resources.layoutImage(bg.image);
        // A tile without width or height would make the divisions and loop steps below
        // meaningless, so it is not drawn.
        if (!image || bg.image_size.width <= 0 || bg.image_size.height <= 0) return;
        canvas->save();
        canvas->clip(clip, bg.border_radius.top_left_x);
        const double w = bg.image_size.width, h = bg.image_size.height;
        const bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
        const bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
        double x0 = bg.position_x, y0 = bg.position_y;
        // Moves the first tile back, or forward, by whole tiles to the last place at or before the
        // clip's edge. A start of 50 with tiles of 20 and a clip at 0 moves by 3 tiles to -10;
        // with a clip at 100 it moves to 90.
        if (repeatX) x0 -= std::ceil((x0 - clip.minX()) / w) * w;
        if (repeatY) y0 -= std::ceil((y0 - clip.minY()) / h) * h;
        // A tiny tile over a huge box is drawn a bounded number of times.
        int tiles = 0;
        // Without repetition the loop ends one point past its start, which a tile of a point or
        // more passes after a single turn.
        for (double y = y0; y < (repeatY ? clip.maxY() : y0 + 1) && tiles < 4096; y += h)
            for (double x = x0; x < (repeatX ? clip.maxX() : x0 + 1) && tiles < 4096; x += w, ++tiles)
                canvas->drawImage(*image, Rect(x, y, w, h));
        canvas->restore();
    }
    void draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& pos, bool) override {
        flushText();
        const Rect box = rectOf(pos);
        auto visible = [](const litehtml::border& e) {
            return e.width > 0 && e.style != litehtml::border_style_none && e.style != litehtml::border_style_hidden &&
                   e.color.alpha > 0;
        };
        auto same = [](const litehtml::border& a, const litehtml::border& c) {
            return a.width == c.width && a.style == c.style && a.color.red == c.color.red &&
                   a.color.green == c.color.green && a.color.blue == c.color.blue && a.color.alpha == c.color.alpha;
        };
        // Four equal sides are stroked as one outline, the only case where the corner radius
        // shows. Otherwise each visible side is a filled strip, painted in the order top, bottom,
        // left, right, so the later ones cover the corners.
        if (visible(b.top) && same(b.top, b.left) && same(b.top, b.right) && same(b.top, b.bottom)) {
            canvas->strokeInside(box, b.top.width, colorOf(b.top.color), 1, b.radius.top_left_x);
            return;
        }
        if (visible(b.top)) canvas->fillRect(Rect(box.minX(), box.minY(), box.width(), b.top.width), colorOf(b.top.color));
        if (visible(b.bottom))
            canvas->fillRect(Rect(box.minX(), box.maxY() - b.bottom.width, box.width(), b.bottom.width), colorOf(b.bottom.color));
        if (visible(b.left)) canvas->fillRect(Rect(box.minX(), box.minY(), b.left.width, box.height()), colorOf(b.left.color));
        if (visible(b.right))
            canvas->fillRect(Rect(box.maxX() - b.right.width, box.minY(), b.right.width, box.height()), colorOf(b.right.color));
    }
    // The layout has no use for these notices; a tap on a link is found by hitTest instead.
    void set_caption(const char*) override {}
    void set_base_url(const char*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
    void set_cursor(const char*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        // Only the letters a to z are raised, here and for capitalize, which touches just the
        // first byte. The bytes of Chinese characters are outside that range and pass unchanged.
        if (tt == litehtml::text_transform_uppercase)
            for (char& c : text) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        else if (tt == litehtml::text_transform_lowercase)
            text = sys::asciiLower(text);
        else if (tt == litehtml::text_transform_capitalize && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
            text[0] = char(text[0] - 'a' + 'A');
    }
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring&) override {
        // Filled in at once from the page's resources, so nothing is fetched during a layout.
        text = resources.layoutStyleSheet(url);
    }
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool, bool) override {
        // Waiting glyphs belong to the clip in force before this one and must be painted first.
        flushText();
        canvas->save();
        canvas->clip(rectOf(pos), radius.top_left_x);
        ++clips;
    }
    void del_clip() override {
        // An unmatched call is ignored; restoring here would undo the save that draw() made for
        // itself.
        if (clips == 0) return;
        flushText();
        canvas->restore();
        --clips;
    }
    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, int(viewport.width), int(viewport.height));
    }
    std::shared_ptr<litehtml::element> create_element(const char* tag, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>& doc) override {
        if (!tag) return nullptr;
        // Controls are caught before the general choice, because all four kinds have to become
        // replaced elements whatever their tag.
        if (isFormControl(tag)) return std::make_shared<ControlElement>(styleWork, doc);
        return boundedElement(tag, doc, styleWork);
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        // Device and viewport sizes are the same, so width and device-width queries agree.
        // layoutDownTo sets viewport before the page is parsed, since these answers decide which
        // @media rules apply.
        media.width = media.device_width = int(viewport.width);
        media.height = media.device_height = int(viewport.height);
        media.color = 8;
        media.resolution = 163;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "CN";
    }
    // Words for line breaking: the runs between the places where the
    // Unicode line-breaking rules let a line end (Chinese text has no spaces
    // and breaks between most characters, never before its closing
    // punctuation), and the spaces.
    void split_text(const char* text, const std::function<void(const char*)>& onWord,
                    const std::function<void(const char*)>& onSpace) override {
        const std::string_view s(text);
        // A word is a run of the text: handed on through one reused buffer.
        std::string buffer;
        auto hand = [&](std::size_t from, std::size_t to, const std::function<void(const char*)>& give) {
            buffer.assign(s.substr(from, to - from));
            give(buffer.c_str());
        };
        const auto chars = textChars(s);
        // breaks runs parallel to chars: breaks[k] says whether a line may end after chars[k].
        const auto breaks = lineBreaksAfter(chars);
        std::size_t word = 0;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            const TextChar& ch = chars[k];
            const std::size_t next = ch.offset + ch.bytes;
            const bool space = ch.code == ' ' || ch.code == '\t' || ch.code == '\n' || ch.code == '\r' || ch.code == '\f';
            if (space) {
                // Skips the empty word between two blanks or before a leading one. "ab  cd" is
                // handed on as "ab", blank, blank, "cd".
                if (word < ch.offset) hand(word, ch.offset, onWord);
                hand(ch.offset, next, onSpace);
                word = next;
            } else if (breaks[k]) {
                hand(word, next, onWord);
                word = next;
            }
        }
        // The rest after the last break. When a break or a blank ended the text, word has already
        // reached its end and nothing is handed twice.
        if (word < s.size()) hand(word, s.size(), onWord);
    }

    // ---- form controls
    void drawControl(const WebNode& n, const Rect& box) {
        const Font font = controlFont();
        const Color border = Color::rgba(0.56, 0.56, 0.62), ink = Color::rgba(0.1, 0.1, 0.1);
        const Color blue = Color::rgba(0.21, 0.52, 0.89);
        const bool focused = n.id == focusedControl;
        const bool disabled = n.attribute("disabled") != nullptr;
        // Draws one line centred in height and clipped to the inside of the box. The flush must
        // come before the restore, or the glyphs would be painted without the clip.
        auto textAt = [&](const std::string& text, const Color& color, double x) {
            canvas->save();
            canvas->clip(insetRect(box, EdgeInsets{1, 2, 1, 2}));
            drawRun(singleLine(text), font, color, x, box.midY() - font.lineHeight() / 2);
            flushText();
            canvas->restore();
        };
        switch (lookOf(n)) {
            case ControlLook::Checkbox:
            case ControlLook::Radio: {
                const bool round = lookOf(n) == ControlLook::Radio;
                // The mark is a centred square, so a page that stretches the box does not distort
                // it: a box of 40 by 16 gets a mark of 16.
                const double side = std::min(box.width(), box.height());
                const Rect mark(box.midX() - side / 2, box.midY() - side / 2, side, side);
                const bool on = WebDocument::controlChecked(n);
                canvas->fillRect(mark, on ? blue : Color::white(), 1, round ? side / 2 : 3);
                if (!on) canvas->strokeInside(mark, 1, border, 1, round ? side / 2 : 3);
                // An inset of 0.3 on each side leaves 0.4 of the mark, and half of that is the
                // radius, so the dot is round: 16 points give a dot of 6.4 with radius 3.2.
                if (on && round) canvas->fillRect(insetRect(mark, EdgeInsets{side * 0.3, side * 0.3, side * 0.3, side * 0.3}), Color::white(), 1, side * 0.2);
                if (on && !round)
                    canvas->strokePolyline({{mark.minX() + side * 0.22, mark.midY()},
                                            {mark.minX() + side * 0.42, mark.maxY() - side * 0.25},
                                            {mark.maxX() - side * 0.2, mark.minY() + side * 0.25}},
                                           2, Color::white());
                return;
            }
            case ControlLook::Button:
            case ControlLook::Menu: {
                canvas->fillRect(box, disabled ? Color::rgba(0.95, 0.95, 0.95) : Color::rgba(0.91, 0.91, 0.93), 1, 5);
                canvas->strokeInside(box, 1, border, 1, 5);
                const std::string label = singleLine(controlLabel(n));
                const bool menu = lookOf(n) == ControlLook::Menu;
                const double width = font.widthOfText(label);
                // A menu's label starts at the left edge and a button's is centred; one too long
                // for a box sized by the page is clipped by textAt.
                textAt(label, disabled ? border : ink, menu ? box.minX() + 8 : box.midX() - width / 2);
                if (menu) textAt("▾", ink, box.maxX() - 20);
                return;
            }
            case ControlLook::TextField:
            case ControlLook::TextArea: break;
        }
        canvas->fillRect(box, Color::white(), 1, 4);
        canvas->strokeInside(box, focused ? 2 : 1, focused ? blue : border, 1, 4);
        std::string value = WebDocument::controlValue(n);
        // The tag is checked as well because inputType reads the type attribute of any element, a
        // textarea's included. With the dots in place of the value, the width and caret below
        // follow what is shown.
        if (inputType(n) == "password" && n.name == "input") {
            std::string dots;
            for (std::size_t i = 0; i < textLength(value); ++i) dots += "•";
            value = dots;
        }
        const bool empty = value.empty();
        const std::string shown = empty ? n.attributeOr("placeholder") : value;
        double x = box.minX() + 6;
        // A long value shows its end, where typing goes on.
        const double room = box.width() - 14;
        // Zero for an empty field, so the caret stands at the left edge, before the placeholder.
        const double width = empty ? 0 : font.widthOfText(singleLine(value));
        // In a box 100 wide room is 86. Text of 120 moves left by 34, starting at -28 and ending
        // at 92, still inside the box.
        if (!empty && width > room) x -= width - room;
        if (lookOf(n) == ControlLook::TextArea) {
            canvas->save();
            canvas->clip(insetRect(box, EdgeInsets{2, 2, 2, 2}));
            double top = box.minY() + 5;
            std::size_t start = 0;
            // The test includes the end of the text, so a final line break gives one more, empty
            // line. After the last line start is one past the end and the loop stops. Lines are
            // not wrapped, only clipped.
            while (start <= shown.size()) {
                std::size_t end = shown.find('\n', start);
                if (end == std::string::npos) end = shown.size();
                drawRun(shown.substr(start, end - start), font, empty ? border : ink, box.minX() + 6, top);
                top += font.lineHeight();
                start = end + 1;
            }
            flushText();
            canvas->restore();
        } else {
            textAt(shown, empty ? border : ink, x);
        }
        if (focused && lookOf(n) == ControlLook::TextField)
            canvas->fillRect(Rect(std::min(x + width + 1, box.maxX() - 4), box.minY() + 5, 1.5, box.height() - 10), blue);
    }
};

WebPageLayout::WebPageLayout(WebLayoutResources& resources) : container_(std::make_unique<Container>(resources)) {}

WebPageLayout::~WebPageLayout() {
    // The page holds a pointer to the container: it goes first.
    container_->page.reset();
}

void WebPageLayout::layout(const WebDocument& document, Size viewport) {
    // An endless bottom asks for the whole page, so the smaller first-part budget is not applied.
    layoutDownTo(document, viewport, std::numeric_limits<double>::infinity());
}

// Brings the page up to date with as little work as will do: nothing, a new flow of the existing
// boxes, or a rebuild from markup. A new document may be laid out only as far down as bottom
// needs; partial_ then records that the rest is still to come.
void WebPageLayout::layoutDownTo(const WebDocument& document, Size viewport, double bottom) {
    Container& c = *container_;
    c.viewport = viewport;
    c.focusedControl = focusedControl;
    // A document whose layouts spent the page's work keeps its last one.
    const bool stopped = c.page && relayoutsStopped(document);
    // No rebuild will follow, so the page no longer counts as partly laid out.
    if (stopped) partial_ = false;
    // Only a page new to the layout is laid out in part: a page that
    // changes all the time (a script's timer) still gets laid out whole.
    const bool newDocument = document_ != &document;
    if (newDocument) pageWork_ = 0;
    // A partial page is rebuilt at the next call even when nothing changed. The document is then
    // no longer new, so this time the first-part budget does not apply.
    const bool rebuild = !stopped && (!c.page || newDocument || version_ != document.version() || partial_);
    // A change of the viewport's height alone moves no box and causes no new flow.
    const bool reflow = rebuild || dirty_ || viewport.width != viewport_.width;
    c.document = &document;
    const int width = std::max(1, int(viewport.width));
    if (rebuild) {
        // A part of the page, larger each time, until it reaches past the
        // bottom asked for by half a screen or is the whole page.
        const double reach = bottom + viewport.height / 2;
        // Counted once for all rounds, since a larger part of the same document has the same style
        // sheets.
        MarkupBounds bounds = MarkupBounds::forRules(styleRules(document, &c.resources));
        cutNote_.clear();
        if (newDocument && std::isfinite(bottom)) bounds.firstPartBytes = kFirstMarkupBudget;
        std::string markup;
        for (;;) {
            const Markup written = writeLayoutMarkup(document, bounds, markup);
            // The old page goes before the fonts, because its elements hold handles into them.
            c.page.reset();
            c.fonts.clear();
            // Matching past twice what the rules and elements let expect is
            // a page's hostile selectors.
            c.styleWork = StyleWork{0, 2 * kMaxStyleWork, false};
            c.page = litehtml::document::createFromUTF8(markup.c_str(), &c, &masterContext());
            // Ends the counting, so selector lookups on the finished page are free.
            c.styleWork.limit = 0;
            // Matching steps and markup bytes add up over all layouts of a document, so a page
            // that keeps changing itself builds up its total. A new document starts again from 0.
            pageWork_ += c.styleWork.spent + markup.size();
            // Only a first-part cut leaves more to lay out; a page stopped by the bounds is as
            // complete as it will get.
            partial_ = written.cut == Cut::FirstPart && c.page;
            if (!c.page) break;
            c.page->render(width);
            // With a bottom of 800 and a viewport 600 high, the part has to reach 1100 before it
            // is accepted.
            if (written.cut != Cut::FirstPart || c.page->height() >= reach) {
                cutNote_ = cutNote(written, bounds, c.styleWork.cut);
                break;
            }
            // Growing fourfold keeps repeated work small: the rounds before the last together
            // write about a third as much markup as the last one.
            bounds.firstPartBytes *= 4;
        }
        document_ = &document;
        version_ = document.version();
    } else if (reflow && c.page) {
        // Same elements and styles at the new width. The fonts stay too, and with them the word
        // widths measured so far.
        c.page->render(width);
    }
    viewport_ = viewport;
    dirty_ = false;
}

// Says in words why a page was shown only in part, or gives an empty string when nothing was cut.
// Both reasons can hold at once and are then joined by a semicolon.
std::string WebPageLayout::cutNote(const Markup& written, const MarkupBounds& bounds, bool styleCut) {
    std::string note;
    char line[200];
    if (written.cut == Cut::Bounds) {
        // The bounds are tested in the order writeLayoutMarkup tests them, so the first one found
        // is named; markup size is what remains.
        if (written.elements >= bounds.elements)
            std::snprintf(line, sizeof line, "its first %zu elements: its %zu style rules over more elements pass the "
                          "style work a layout may take (%zu)", written.elements, bounds.rules, kMaxStyleWork);
        else if (written.nodes >= kMaxLayoutNodes)
            std::snprintf(line, sizeof line, "its first %zu nodes, all a layout may take", written.nodes);
        else
            std::snprintf(line, sizeof line, "its first %zu MB of markup, all a layout may take",
                          kMaxLayoutMarkupBytes >> 20);
        note = line;
    }
    if (styleCut) {
        if (!note.empty()) note += "; ";
        note += "its style rules took more matching than a layout may, and what they had not reached was laid out "
                "without them";
    }
    return note;
}

Size WebPageLayout::contentSize() const {
    const auto& page = container_->page;
    if (!page) return viewport_;
    // Never smaller than the viewport, so a short page still fills it.
    return {std::max<double>(viewport_.width, page->width()), std::max<double>(viewport_.height, page->height())};
}

void WebPageLayout::draw(Canvas& canvas, const Rect& visible) {
    Container& c = *container_;
    if (!c.page) return;
    c.canvas = &canvas;
    c.focusedControl = focusedControl;
    c.visibleArea = visible;
    c.glyphs = 0;
    canvas.save();
    // Rounded outwards so that fractional edges stay covered: from 10.5 with a width of 9.8 it
    // runs from 10 to 21, past the true edge at 20.3.
    const litehtml::position clip(int(std::floor(visible.minX())), int(std::floor(visible.minY())),
                                  int(std::ceil(visible.width())) + 1, int(std::ceil(visible.height())) + 1);
    c.page->draw(reinterpret_cast<litehtml::uint_ptr>(&canvas), 0, 0, &clip);
    // The last glyphs must go out before the painter is dropped and before leftover clips are
    // undone. Those clips come off first, so that the restore after them matches the save above.
    c.flushText();
    c.painter.reset();
    while (c.clips > 0) c.del_clip();
    canvas.restore();
    // The canvas is only borrowed for this call; without one, drawRun does nothing.
    c.canvas = nullptr;
}

std::size_t WebPageLayout::glyphsDrawn() const {
    return container_->glyphs;
}

WebHit WebPageLayout::hitTest(Point p) const {
    WebHit hit;
    const auto& page = container_->page;
    if (!page || !page->root()) return hit;
    const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
    // Climbs from the innermost element at the point to the root. Each field takes the first match
    // by itself, so a tap on bold text in a link gives the link's node and address, and a control
    // around it is still found.
    for (auto el = page->root()->get_element_by_point(x, y, x, y); el; el = el->parent()) {
        const char* tag = el->get_tagName();
        const std::string name = tag ? tag : "";
        const char* id = el->get_attr(WebPageLayout::kNodeIdAttribute);
        if (id && hit.node < 0 && el->get_attr(WebPageLayout::kTappableAttribute)) hit.node = std::atoi(id);
        if (id && hit.control < 0 && isFormControl(name)) hit.control = std::atoi(id);
        // A link without an address leaves href empty, so one further out can still supply it.
        if (name == "a" && hit.href.empty()) {
            if (const char* href = el->get_attr("href")) hit.href = href;
        }
    }
    return hit;
}

std::optional<Rect> WebPageLayout::frameOf(int node) const {
    const auto& page = container_->page;
    if (!page || !page->root()) return std::nullopt;
    // Finds only elements that writeLayoutMarkup marked: controls, links, labels, elements
    // listening for clicks or having an id. Others, and those past a cut, give no frame.
    const std::string selector = "[" + std::string(WebPageLayout::kNodeIdAttribute) + "=\"" + std::to_string(node) + "\"]";
    auto el = page->root()->select_one(selector);
    if (!el) return std::nullopt;
    if (el->get_display() != litehtml::display_inline) return rectOf(el->get_placement());
    // An inline element (a link in a paragraph) has no box of its own: its
    // frame is what its content covers.
    std::optional<litehtml::position> frame;
    std::vector<litehtml::element::ptr> pending{el};
    while (!pending.empty()) {
        auto e = pending.back();
        pending.pop_back();
        const std::size_t children = e->get_children_count();
        const litehtml::position p = e->get_placement();
        // Inline wrappers are passed over but searched through; what counts is leaves and
        // block-like boxes with some area.
        if (e != el && p.width > 0 && p.height > 0 && (children == 0 || e->get_display() != litehtml::display_inline)) {
            if (!frame) {
                frame = p;
            } else {
                // Right and bottom are worked out before x and y move, as they derive from them.
                // Boxes from 10 to 30 and from 25 to 60 join into x 10, width 50.
                const int right = std::max(frame->right(), p.right()), bottom = std::max(frame->bottom(), p.bottom());
                frame->x = std::min(frame->x, p.x);
                frame->y = std::min(frame->y, p.y);
                frame->width = right - frame->x;
                frame->height = bottom - frame->y;
            }
        }
        for (std::size_t i = 0; i < children; ++i) pending.push_back(e->get_child(int(i)));
    }
    // An inline element with nothing visible inside, such as an empty anchor, has no frame.
    if (!frame) return std::nullopt;
    return rectOf(*frame);
}

}  // namespace ui
