#pragma once
// A page's document: its nodes, read from HTML by the gumbo parser (the
// tree a browser builds, the one the layout library builds too), and the
// HTML written back for the layout engine and for scripts (innerHTML).
//
// Built to take hostile pages: a reading is bounded in processor time
// (kReadBaseBudgetNanos, kReadBudgetNanosPerByte) and in the parser's memory
// (kMaxReadBytes); a page that passes them is read again in part, its
// first quarter (and so on), so what fits is shown. A document holds at
// most kMaxNodes nodes, kMaxTextBytes bytes of text, comments, names and
// attribute values (scripts' changes count), kMaxAttributes attributes on
// an element, and nests at most kMaxDepth elements (deeper ones land at the
// last level); a change past a bound is refused. Every walk over the tree
// uses an explicit stack. Nodes live as long as their document: a node that
// scripts took out of the tree is only detached, so a script's handle on it
// never dangles.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

struct WebNode {
    enum class Kind { Document, Element, Text, Comment };

    Kind kind = Kind::Element;
    // Its index in the document, the handle scripts and the layout use.
    int id = 0;
    // Element name in lower case ("" for other kinds).
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Text and comment data.
    std::string text;
    // A form control's current value and checkedness (apart from its
    // attributes, as in a browser, once the learner or a script set them).
    std::optional<std::string> value;
    std::optional<bool> checked;
    // A script listens for clicks on it.
    bool listensForClicks = false;
    WebNode* parent = nullptr;
    std::vector<WebNode*> children;

    bool isElement(std::string_view n) const { return kind == Kind::Element && name == n; }
    const std::string* attribute(std::string_view attributeName) const;
    std::string attributeOr(std::string_view attributeName, std::string fallback = {}) const;
};

class WebDocument {
public:
    static constexpr std::size_t kMaxNodes = 400000;
    static constexpr std::size_t kMaxTextBytes = 32u << 20;
    static constexpr std::size_t kMaxAttributes = 256;
    static constexpr std::size_t kMaxDepth = 256;
    // A reading's processor time: the base, and this much more for each
    // byte (gumbo takes from a tenth to two fifths of it on long pages of
    // text and of tables).
    static constexpr std::int64_t kReadBaseBudgetNanos = 100'000'000;
    static constexpr std::int64_t kReadBudgetNanosPerByte = 1000;
    // The parser's memory for one reading (it keeps every block it took
    // until the reading ends: 8 to 25 bytes a byte of markup).
    static constexpr std::size_t kMaxReadBytes = 192u << 20;

    WebDocument();
    WebDocument(const WebDocument&) = delete;
    WebDocument& operator=(const WebDocument&) = delete;

    // Reads a whole page. The result has html, head and body (unless memory
    // ran out before even an empty page was read).
    static std::unique_ptr<WebDocument> parse(std::string_view html);
    // How much of the page parse() read: all of it, unless reading it whole
    // passed the reading's bounds.
    std::size_t readLength() const { return readLength_; }

    WebNode& root() { return *nodes_.front(); }
    const WebNode& root() const { return *nodes_.front(); }
    WebNode* documentElement() const;
    WebNode* head() const;
    WebNode* body() const;
    WebNode* node(int id) const;
    std::size_t nodeCount() const { return nodes_.size(); }
    // The page or a change passed the document's bounds (nodes, text,
    // attributes): the rest was dropped or refused.
    bool truncated() const { return truncated_; }

    // A new detached node; null past the document's bounds.
    WebNode* create(WebNode::Kind kind, std::string nameOrText);
    // Sets or replaces an element's attribute; false (and nothing changes)
    // past the document's bounds.
    bool setAttribute(WebNode& node, std::string_view name, std::string value);
    void removeAttribute(WebNode& node, std::string_view name);
    // A form control's current value (as typed or set by a script); false
    // past the document's bounds.
    bool setValue(WebNode& control, std::string value);
    // Puts child under parent (before `before` when given, else last),
    // taking it from where it was. False, and nothing changes, when child
    // is parent or one of its ancestors, or the tree would nest deeper than
    // kMaxDepth.
    bool insert(WebNode& parent, WebNode& child, WebNode* before = nullptr);
    void detach(WebNode& child);
    // Detaches all of the node's children, in order.
    std::vector<WebNode*> takeChildren(WebNode& node);

    // The first element in tree order with the id; null when none.
    WebNode* elementById(std::string_view id) const;
    // Elements under node (not node itself) in tree order with the name
    // ("*" for all).
    std::vector<WebNode*> elementsByName(const WebNode& under, std::string_view name) const;
    // Elements under node that match a simple selector: "tag", "#id",
    // ".class", "tag.class", "[name=value]" pieces put together, or a list
    // of those separated by commas. A search past deadlineNanos
    // (sunfall_script_clock_nanos(); 0 for none) ends with what it found.
    std::vector<WebNode*> select(const WebNode& under, std::string_view selector, std::int64_t deadlineNanos = 0) const;

    static std::string textContent(const WebNode& node);
    // Replaces a text or comment node's data, or an element's children with
    // the text; false (and nothing changes) past the document's bounds.
    bool setTextContent(WebNode& node, std::string text);
    // The node's children as HTML.
    std::string innerHTML(const WebNode& node) const;
    // Replaces the node's children with the fragment read as HTML, in the
    // node's context as a browser reads it. The reading ends by
    // deadlineNanos (sunfall_script_clock_nanos(), 0 for its own budget
    // alone); false when it could not be read within its bounds (the node
    // is then left empty) or what it made passed the document's.
    bool setInnerHTML(WebNode& node, std::string_view html, std::int64_t deadlineNanos = 0);

    // The text of the first <title>, spaces collapsed.
    std::string title() const;
    // False past the document's bounds.
    bool setTitle(const std::string& title);

    // A form control's value as the page sees it.
    static std::string controlValue(const WebNode& control);
    static bool controlChecked(const WebNode& control);

    // Walks the tree under `from` (not `from` itself) in document order,
    // without recursion: enter is told each node (false skips its
    // subtree), leave each entered node once its children are done.
    static void walk(const WebNode& from, const std::function<bool(const WebNode&)>& enter,
                     const std::function<void(const WebNode&)>& leave = {});

    // Bumped by every change: the layout is redone when it moves.
    std::uint64_t version() const { return version_; }
    void changed() { ++version_; }
    // Any script listens for clicks on the document or the body, so every
    // element can be the target of a tap.
    bool clicksListenedEverywhere = false;

private:
    struct Reading;
    // Counts a change of the held bytes from before to after; false (and
    // the count stays) when it would pass the bound.
    bool account(std::size_t before, std::size_t after);
    std::vector<std::unique_ptr<WebNode>> nodes_;
    std::size_t textBytes_ = 0;
    std::size_t readLength_ = 0;
    bool truncated_ = false;
    std::uint64_t version_ = 0;
};

// Elements without content or end tag (img, br, input...).
bool isVoidHtmlElement(std::string_view name);
// Appends text escaped for HTML: as element text, or as a double-quoted
// attribute value.
void appendHtmlEscaped(std::string& out, std::string_view text, bool attribute);

// Runs of white space as one blank, none at the ends.
std::string collapseHtmlWhitespace(std::string_view text);

// Page bytes as UTF-8: by the charset the reply names, else a byte-order
// mark or the page's own <meta charset>, else UTF-8. Bytes that do not
// decode become U+FFFD.
std::string decodePageText(std::string_view bytes, std::string_view contentType = {});

}  // namespace ui
