#pragma once
// A page's document: its nodes, the HTML reader that builds them, and the
// HTML written back for the layout engine and for scripts (innerHTML).
//
// Built to take hostile pages: the reader is a single pass with no
// recursion and no regular expressions, so its cost follows the page's
// length and nothing else; a document holds at most kMaxNodes nodes and
// nests at most kMaxDepth elements (deeper tags land at the last level);
// every walk over the tree uses an explicit stack. Nodes live as long as
// their document: a node that scripts took out of the tree is only
// detached, so a script's handle on it never dangles.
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
    void setAttribute(std::string_view attributeName, std::string attributeValue);
    void removeAttribute(std::string_view attributeName);
};

class WebDocument {
public:
    static constexpr std::size_t kMaxNodes = 400000;
    static constexpr std::size_t kMaxDepth = 256;

    WebDocument();
    WebDocument(const WebDocument&) = delete;
    WebDocument& operator=(const WebDocument&) = delete;

    // Reads a whole page. The result always has html, head and body.
    static std::unique_ptr<WebDocument> parse(std::string_view html);

    WebNode& root() { return *nodes_.front(); }
    const WebNode& root() const { return *nodes_.front(); }
    WebNode* documentElement() const;
    WebNode* head() const;
    WebNode* body() const;
    WebNode* node(int id) const;
    std::size_t nodeCount() const { return nodes_.size(); }
    // The page had more nodes than a document holds: the rest was dropped.
    bool truncated() const { return truncated_; }

    // A new detached node; null once the document holds kMaxNodes.
    WebNode* create(WebNode::Kind kind, std::string nameOrText);
    // Puts child under parent (before `before` when given, else last),
    // taking it from where it was. False, and nothing changes, when child
    // is parent or one of its ancestors, or the tree would nest deeper than
    // kMaxDepth.
    bool insert(WebNode& parent, WebNode& child, WebNode* before = nullptr);
    void detach(WebNode& child);

    // The first element in tree order with the id; null when none.
    WebNode* elementById(std::string_view id) const;
    // Elements under node (not node itself) in tree order with the name
    // ("*" for all).
    std::vector<WebNode*> elementsByName(const WebNode& under, std::string_view name) const;
    // Elements under node that match a simple selector: "tag", "#id",
    // ".class", "tag.class", "[name=value]" pieces put together, or a list
    // of those separated by commas.
    std::vector<WebNode*> select(const WebNode& under, std::string_view selector) const;

    static std::string textContent(const WebNode& node);
    void setTextContent(WebNode& node, std::string text);
    // The node's children as HTML.
    std::string innerHTML(const WebNode& node) const;
    // Replaces the node's children with the fragment read as HTML.
    void setInnerHTML(WebNode& node, std::string_view html);

    // The text of the first <title>, spaces collapsed.
    std::string title() const;
    void setTitle(const std::string& title);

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
    friend class HtmlTreeBuilder;
    std::vector<std::unique_ptr<WebNode>> nodes_;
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

// Decodes a character reference's name or number as written after "&"
// (without the ";"); nothing when it names no character the reader knows.
std::optional<std::string> decodeCharacterReference(std::string_view reference);

// Page bytes as UTF-8: by the charset the reply names, else a byte-order
// mark or the page's own <meta charset>, else UTF-8. Bytes that do not
// decode become U+FFFD.
std::string decodePageText(std::string_view bytes, std::string_view contentType = {});

}  // namespace ui
