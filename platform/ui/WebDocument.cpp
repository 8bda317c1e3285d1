/*
 * Turns page bytes into UTF-8 text, the text into a tree of WebNodes, and lets callers search,
 * edit and write out that tree. parse() and setInnerHTML() run the gumbo parser inside a Reading,
 * which bounds its memory and time, and adopt() copies the result into nodes of the document
 * before the Reading frees its blocks. The document owns its nodes through nodes_, while parent
 * and children are plain pointers, so a detached node stays valid and can be inserted again. Edits
 * charge their text to account() and raise version_; a refused node, attribute or text sets
 * truncated_.
 */
#include "platform/ui/WebDocument.h"

#include <gumbo.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/sys/Url.h"
#include "platform/ui/TextUnits.h"
#include "platform/ui/WebScriptBudget.h"

namespace ui {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || sys::isAsciiDigit(c); }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoidElementName(std::string_view name) {
    return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                          "source", "track", "wbr", "keygen"});
}

// Their content is read as it stands, up to their own end tag.
bool isRawTextElement(std::string_view name) {
    return isOneOf(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript"});
}
// Read to their end tag too, with character references decoded.
bool isEscapableRawTextElement(std::string_view name) { return isOneOf(name, {"title", "textarea"}); }

// An ampersand is escaped in both modes. Angle brackets are escaped in text alone and double
// quotes in attribute values alone, since appendStartTag() wraps values in double quotes.
void appendEscapedText(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += attribute ? "<" : "&lt;"; break;
            case '>': out += attribute ? ">" : "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            default: out += c;
        }
    }
}

void appendStartTag(std::string& out, const WebNode& node) {
    out += '<';
    out += node.name;
    for (const auto& [name, value] : node.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscapedText(out, value, true);
        out += '"';
    }
    out += '>';
}

// Walks the tree under `from` in document order without recursion: enter
// is told each node (false skips its subtree), leave each entered element
// once its children are done.
template <class Enter, class Leave>
void walkTree(const WebNode& from, bool includeFrom, Enter&& enter, Leave&& leave) {
    // next is the index of the child to visit next, so a frame can be resumed after that child's
    // subtree is done.
    struct Frame {
        const WebNode* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    if (includeFrom) {
        // A refused start node ends the walk without a call to leave.
        if (!enter(from)) return;
    }
    stack.push_back({&from, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->children.size()) {
            const WebNode* done = top.node;
            stack.pop_back();
            // The start node has a frame even when it is not included. It is the last one popped,
            // so an empty stack marks it and leave is skipped.
            if (includeFrom || !stack.empty()) leave(*done);
            continue;
        }
        // next moves on before the push below, which may reallocate the stack and leave top
        // dangling.
        const WebNode* child = top.node->children[top.next++];
        if (enter(*child)) stack.push_back({child, 0});
    }
}

}  // namespace

std::string collapseHtmlWhitespace(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (isSpace(c)) {
            // A space is held back until another character follows, so trailing whitespace is
            // dropped; with out still empty, leading whitespace is too. Two spaces, "a", a space,
            // a newline, "b" and a space come out as "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

bool isVoidHtmlElement(std::string_view name) { return isVoidElementName(name); }

void appendHtmlEscaped(std::string& out, std::string_view text, bool attribute) {
    appendEscapedText(out, text, attribute);
}

void WebDocument::walk(const WebNode& from, const std::function<bool(const WebNode&)>& enter,
                       const std::function<void(const WebNode&)>& leave) {
    // leave may be an empty function, which would throw if called, hence the wrapper. enter is
    // called unchecked and must be set.
    walkTree(from, false, enter, [&](const WebNode& n) {
        if (leave) leave(n);
    });
}

// ---- nodes

const std::string* WebNode::attribute(std::string_view attributeName) const {
    // Names are compared exactly, case included. The pointer returned points into the node's
    // attribute list and does not outlive a change to it.
    for (const auto& [name, value] : attributes)
        if (name == attributeName) return &value;
    return nullptr;
}

std::string WebNode::attributeOr(std::string_view attributeName, std::string fallback) const {
    const std::string* a = attribute(attributeName);
    return a ? *a : std::move(fallback);
}


// ---- the reader

// One reading by the parser. Its memory comes from blocks of our own that
// go at once when the reading ends (the parser's own release walks its tree
// by recursion, which a deep page would overflow), and the reading's
// bounds are checked as it asks for more: past one, the reading is left at
// once by a jump back into read(). The parser is C and holds nothing but
// this memory, so leaving it midway loses nothing.
struct WebDocument::Reading {
    Reading(std::size_t length, std::int64_t deadlineNanos) {
        // The time allowed grows with the length of the input. A caller's deadline can shorten it
        // but not extend it, and zero or less means the caller has none.
        const std::int64_t own = sunfall_script_clock_nanos() + kReadBaseBudgetNanos +
                                 std::int64_t(length) * kReadBudgetNanosPerByte;
        deadline = deadlineNanos > 0 ? std::min(own, deadlineNanos) : own;
    }
    // Frees the blocks from newest to oldest. The link to the older block is read out of a block
    // before that block is freed. A tree returned by read() lives in these blocks and ends with
    // them.
    ~Reading() {
        while (blocks) std::free(std::exchange(blocks, *reinterpret_cast<char**>(blocks)));
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // The tree of a page (context GUMBO_TAG_LAST) or of a fragment read
    // under an element of the context; null when the reading passed a bound.
    GumboOutput* read(std::string_view html, GumboTag context) {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &allocate;
        options.deallocator = &release;
        options.userdata = this;
        // The parse errors are of no use here, and a broken page has one
        // for every few bytes.
        options.max_errors = 0;
        options.fragment_context = context;
        // setjmp() gives 0 when first called and 1 after a longjmp() from allocate() or
        // newBlock(). Those jumps are valid while read() is still running. The jump skips
        // destructors, so nothing that needs one may be a local here.
        if (setjmp(escape) != 0) return nullptr;
        return gumbo_parse_with_options(&options, html.data(), html.size());
    }

    // Blocks grow from the first size to the largest, so a short fragment
    // takes little.
    static constexpr std::size_t kFirstBlockBytes = 16u << 10, kBlockBytes = 1u << 20;
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);
    // The processor clock is read once every so many requests.
    static constexpr unsigned kRequestsBetweenClockReads = 4096;

    static void* allocate(void* self, std::size_t size) {
        auto& r = *static_cast<Reading*>(self);
        // Rounds up to a multiple of the alignment so that the next request starts aligned too.
        // With an alignment of 16, 20 becomes (20 + 15) / 16 * 16 = 32, and 0 is treated as 1 and
        // becomes 16.
        size = (std::max<std::size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment;
        // Counts what was asked for over the whole reading. release() gives nothing back, so the
        // sum does not fall when the parser frees memory.
        r.bytes += size;
        if (r.bytes > kMaxReadBytes) std::longjmp(r.escape, 1);
        if (--r.untilClockRead == 0) {
            r.untilClockRead = kRequestsBetweenClockReads;
            if (sunfall_script_clock_nanos() > r.deadline) std::longjmp(r.escape, 1);
        }
        // Large requests get a block of their own; the rest share blocks.
        if (size > r.blockBytes / 4) return r.newBlock(size);
        // What is left of the old block is given up. The request is at most a quarter of
        // blockBytes, so it fits the new block. Shared blocks run 16 KiB, 32 KiB, 64 KiB and so on
        // up to 1 MiB.
        if (size > r.left) {
            r.next = r.newBlock(r.blockBytes);
            r.left = r.blockBytes;
            r.blockBytes = std::min(2 * r.blockBytes, kBlockBytes);
        }
        char* at = r.next;
        r.next += size;
        r.left -= size;
        return at;
    }
    // Blocks go with the reading.
    static void release(void*, void*) {}

    // A block begins with the address of the block before it.
    char* newBlock(std::size_t size) {
        // The link takes a full kAlignment bytes, though a pointer may need fewer, so that the
        // memory after it stays aligned.
        char* b = static_cast<char*>(std::malloc(kAlignment + size));
        // Running out of memory ends the reading the same way as passing a bound.
        if (!b) std::longjmp(escape, 1);
        *reinterpret_cast<char**>(b) = blocks;
        blocks = b;
        return b + kAlignment;
    }

    // Copies the parser's tree under `from` below `to`, in order, within the
    // document's bounds: false when a bound cut the copy short.
    static bool adopt(WebDocument& doc, const GumboNode& from, WebNode& to);

    // The newest block, head of the list that the destructor frees.
    char* blocks = nullptr;
    // The first free byte of the current shared block; left counts the bytes from there to its
    // end.
    char* next = nullptr;
    std::size_t left = 0;
    // The size of the next shared block, not of the current one. It also sets which requests are
    // large enough for a block of their own.
    std::size_t blockBytes = kFirstBlockBytes;
    std::size_t bytes = 0;
    std::int64_t deadline = 0;
    unsigned untilClockRead = kRequestsBetweenClockReads;
    // Filled by read() before the parser starts, as allocate() may jump to it from the first
    // request on.
    std::jmp_buf escape;
};

namespace {

// Null for nodes without children. adopt() does not check for that, so its start node must be a
// document or an element.
const GumboVector* childrenOf(const GumboNode& n) {
    if (n.type == GUMBO_NODE_DOCUMENT) return &n.v.document.children;
    if (n.type == GUMBO_NODE_ELEMENT || n.type == GUMBO_NODE_TEMPLATE) return &n.v.element.children;
    return nullptr;
}

// An element's name in lower case: the parser's for the elements it knows,
// else as the page wrote it.
std::string elementName(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    // gumbo narrows the piece from the whole tag as written to the bare name. An element the
    // parser added itself has no source text, so data may be null.
    GumboStringPiece written = e.original_tag;
    gumbo_tag_from_original_text(&written);
    std::string name(written.data ? written.length : 0, ' ');
    for (std::size_t i = 0; i < name.size(); ++i) name[i] = lowerAscii(written.data[i]);
    // An element must have a name to be matched and written out, so a nameless one becomes a span.
    return name.empty() ? "span" : name;
}

}  // namespace

bool WebDocument::Reading::adopt(WebDocument& doc, const GumboNode& from, WebNode& to) {
    struct Level {
        const GumboVector* children;
        unsigned next;
        WebNode* parent;
        std::size_t depth;  // the parent's: how many ancestors it has
    };
    // The bound applies to the whole document, so the count starts with the ancestors that the
    // target already has; for the root that is 0.
    std::size_t toDepth = 0;
    for (const WebNode* a = to.parent; a; a = a->parent) ++toDepth;
    std::vector<Level> stack{{childrenOf(from), 0, &to, toDepth}};
    // Links directly instead of through insert(), whose cycle and height checks walk the tree for
    // each node. New nodes cannot form a cycle, and the loop below keeps the depth itself.
    auto append = [&](WebNode& parent, WebNode& child) {
        child.parent = &parent;
        parent.children.push_back(&child);
    };
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.children->length) {
            stack.pop_back();
            continue;
        }
        // The index moves on first, and parent and depth are taken out of level, because a push
        // further down may reallocate the stack and make level invalid.
        const auto& g = *static_cast<const GumboNode*>(level.children->data[level.next++]);
        WebNode& parent = *level.parent;
        const std::size_t depth = level.depth;
        if (g.type == GUMBO_NODE_COMMENT) {
            WebNode* c = doc.create(WebNode::Kind::Comment, g.v.text.text);
            if (!c) return false;
            append(parent, *c);
            continue;
        }
        if (g.type == GUMBO_NODE_TEXT || g.type == GUMBO_NODE_WHITESPACE || g.type == GUMBO_NODE_CDATA) {
            // Content lifted to the last level may meet text already there.
            if (!parent.children.empty() && parent.children.back()->kind == WebNode::Kind::Text) {
                const std::size_t added = std::strlen(g.v.text.text);
                // Merged text adds bytes but no node, so it is charged here instead of in
                // create().
                if (!doc.account(0, added)) {
                    doc.truncated_ = true;
                    return false;
                }
                parent.children.back()->text.append(g.v.text.text, added);
                continue;
            }
            WebNode* t = doc.create(WebNode::Kind::Text, g.v.text.text);
            if (!t) return false;
            append(parent, *t);
            continue;
        }
        const GumboElement& e = g.v.element;
        WebNode* element = doc.create(WebNode::Kind::Element, elementName(e));
        if (!element) return false;
        // Attributes past the bound are left out.
        for (unsigned i = 0; i < std::min<std::size_t>(e.attributes.length, kMaxAttributes); ++i) {
            const auto& a = *static_cast<const GumboAttribute*>(e.attributes.data[i]);
            // A refusal here comes before the element is linked, so the element stays in nodes_
            // without a parent and does not show in the tree.
            if (!doc.setAttribute(*element, a.name, a.value)) return false;
        }
        // Linked before its children are stacked, so children lifted to the same parent come after
        // it and before its next sibling. If kMaxDepth were 5, an element under a parent of depth
        // 3 would have four ancestors, and 3 + 2 < 5 fails, so its children would go to that
        // parent, still at depth 3.
        append(parent, *element);
        // A node with kMaxDepth - 1 ancestors holds no element: what is
        // nested deeper comes beside it.
        if (depth + 2 < kMaxDepth)
            stack.push_back({&e.children, 0, element, depth + 1});
        else
            stack.push_back({&e.children, 0, &parent, depth});
    }
    return true;
}

// ---- the document

WebDocument::WebDocument() {
    // The root takes index 0 of nodes_. create() then gives new nodes their index as id, which is
    // what makes node() a plain lookup.
    auto root = std::make_unique<WebNode>();
    root->kind = WebNode::Kind::Document;
    root->name = "#document";
    nodes_.push_back(std::move(root));
}

std::unique_ptr<WebDocument> WebDocument::parse(std::string_view html) {
    // A page the reading's bounds cannot take whole is read again in part:
    // its first quarter, ended before a tag, then a quarter of that...
    for (std::size_t length = html.size();;) {
        // A new document and Reading for each attempt: the failed attempt's blocks are freed
        // before the next one, and the time budget follows the shorter length.
        auto doc = std::make_unique<WebDocument>();
        Reading reading(length, 0);
        GumboOutput* tree = reading.read(html.substr(0, length), GUMBO_TAG_LAST);
        // Even nothing cannot be read only when memory ran out.
        if (tree || length == 0) {
            if (!tree || !Reading::adopt(*doc, *tree->document, doc->root())) doc->truncated_ = true;
            // Tells how much of the page the tree was read from, which is less than html.size()
            // after a retry.
            doc->readLength_ = tree ? length : 0;
            return doc;
        }
        // For 1000 bytes this takes the last tag start at or before offset 250. If that is 240,
        // the next try reads 240 bytes and the one after looks at or before 60. The length shrinks
        // on each turn, so the loop ends, at 0 at the latest.
        const std::size_t tag = html.rfind('<', length / 4);
        length = tag == std::string_view::npos ? 0 : tag;
    }
}

WebNode* WebDocument::node(int id) const {
    // The sign is tested first, since a negative id cast to size_t would become a huge index.
    return id >= 0 && std::size_t(id) < nodes_.size() ? nodes_[std::size_t(id)].get() : nullptr;
}

WebNode* WebDocument::documentElement() const {
    for (WebNode* c : nodes_.front()->children)
        if (c->isElement("html")) return c;
    return nullptr;
}

WebNode* WebDocument::head() const {
    if (WebNode* html = documentElement())
        for (WebNode* c : html->children)
            if (c->isElement("head")) return c;
    return nullptr;
}

WebNode* WebDocument::body() const {
    if (WebNode* html = documentElement())
        for (WebNode* c : html->children)
            if (c->isElement("body")) return c;
    return nullptr;
}

WebNode* WebDocument::create(WebNode::Kind kind, std::string nameOrText) {
    // The node count is tested first, so a refusal for that reason charges no text. The new node
    // has no parent until it is inserted.
    if (nodes_.size() >= kMaxNodes || !account(0, nameOrText.size())) {
        truncated_ = true;
        return nullptr;
    }
    auto node = std::make_unique<WebNode>();
    node->kind = kind;
    node->id = int(nodes_.size());
    if (kind == WebNode::Kind::Element)
        node->name = std::move(nameOrText);
    else
        node->text = std::move(nameOrText);
    nodes_.push_back(std::move(node));
    ++version_;
    return nodes_.back().get();
}

// Replaces before bytes by after bytes in the running total, or changes nothing and returns false.
// The growth is compared with the room left, so no sum can overflow. If the limit were 100 with 90
// in use, going from 5 to 20 would be refused (15 > 10) and from 5 to 12 would give 97.
bool WebDocument::account(std::size_t before, std::size_t after) {
    if (after > before && after - before > kMaxTextBytes - textBytes_) return false;
    textBytes_ = textBytes_ - before + after;
    return true;
}

bool WebDocument::setAttribute(WebNode& node, std::string_view name, std::string value) {
    if (node.kind != WebNode::Kind::Element) return false;
    auto it = std::find_if(node.attributes.begin(), node.attributes.end(), [&](const auto& a) { return a.first == name; });
    if (it == node.attributes.end()) {
        // A new attribute is charged for its name and value. Replacing a value, below, charges the
        // difference in value length, as the name is already counted.
        if (node.attributes.size() >= kMaxAttributes || !account(0, name.size() + value.size())) {
            truncated_ = true;
            return false;
        }
        node.attributes.emplace_back(std::string(name), std::move(value));
    } else {
        if (!account(it->second.size(), value.size())) {
            truncated_ = true;
            return false;
        }
        it->second = std::move(value);
    }
    ++version_;
    return true;
}

void WebDocument::removeAttribute(WebNode& node, std::string_view name) {
    auto it = std::find_if(node.attributes.begin(), node.attributes.end(), [&](const auto& a) { return a.first == name; });
    if (it == node.attributes.end()) return;
    // Giving bytes back cannot be refused, so the result is not looked at. It must come before the
    // erase, while the strings still exist.
    account(it->first.size() + it->second.size(), 0);
    node.attributes.erase(it);
    ++version_;
}

// Keeps the value apart from the value attribute. controlValue() looks here first, and the markup
// stays as it was.
bool WebDocument::setValue(WebNode& control, std::string value) {
    if (!account(control.value ? control.value->size() : 0, value.size())) {
        truncated_ = true;
        return false;
    }
    control.value = std::move(value);
    ++version_;
    return true;
}

// The checks come before the first change, so a refused insert leaves the tree as it was. A child
// that already has a parent is moved.
bool WebDocument::insert(WebNode& parent, WebNode& child, WebNode* before) {
    if (child.kind == WebNode::Kind::Document || (before && before->parent != &parent)) return false;
    std::size_t parentDepth = 0;
    // Counts the parent itself along with its ancestors. Meeting the child on the way means that
    // the parent lies inside it, and linking them would close a loop.
    for (const WebNode* a = &parent; a; a = a->parent) {
        if (a == &child) return false;
        ++parentDepth;
    }
    std::size_t height = 0;
    struct Level {
        const WebNode* node;
        std::size_t depth;
    };
    // Measures the child's subtree, a lone node counting 1. A child with one level of children has
    // height 2; under a child of the root, where parentDepth is 2, the sum is 4.
    std::vector<Level> stack{{&child, 1}};
    while (!stack.empty()) {
        const Level l = stack.back();
        stack.pop_back();
        height = std::max(height, l.depth);
        for (const WebNode* c : l.node->children) stack.push_back({c, l.depth + 1});
    }
    if (parentDepth + height > kMaxDepth) return false;
    // Must come before the position is looked up: when the child already sits under this parent,
    // removing it shifts the list and would spoil the iterator.
    detach(child);
    auto at = before ? std::find(parent.children.begin(), parent.children.end(), before) : parent.children.end();
    parent.children.insert(at, &child);
    child.parent = &parent;
    ++version_;
    return true;
}

void WebDocument::detach(WebNode& child) {
    if (!child.parent) return;
    // The parent loses its pointer but nodes_ keeps the node, so callers may hold on to it and
    // insert it elsewhere.
    std::erase(child.parent->children, &child);
    child.parent = nullptr;
    ++version_;
}

std::vector<WebNode*> WebDocument::takeChildren(WebNode& node) {
    std::vector<WebNode*> children = std::move(node.children);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    node.children.clear();
    for (WebNode* c : children) c->parent = nullptr;
    ++version_;
    return children;
}

WebNode* WebDocument::elementById(std::string_view id) const {
    WebNode* found = nullptr;
    walkTree(
        root(), false,
        [&](const WebNode& n) {
            // walkTree() has no way to stop early. Once the first match in document order is
            // found, refusing the other nodes keeps the walk out of their subtrees.
            if (found) return false;
            if (n.kind == WebNode::Kind::Element) {
                // The walk hands out const nodes; looking the id up in nodes_ gives the mutable
                // pointer to return.
                if (const std::string* a = n.attribute("id"); a && *a == id) found = node(n.id);
            }
            return !found;
        },
        [](const WebNode&) {});
    return found;
}

std::vector<WebNode*> WebDocument::elementsByName(const WebNode& under, std::string_view elementName) const {
    std::vector<WebNode*> out;
    walkTree(
        under, false,
        [&](const WebNode& n) {
            if (n.kind == WebNode::Kind::Element && (elementName == "*" || n.name == elementName))
                out.push_back(node(n.id));
            return true;
        },
        [](const WebNode&) {});
    return out;
}

namespace {

// One compound selector of a simple selector: tag, ids, classes, attributes.
struct CompoundSelector {
    // An empty tag, like "*", puts no condition on the name.
    std::string tag;
    std::vector<std::string> ids, classes;
    // An attribute without a value asks merely that it be present; with one, the two must be
    // equal.
    std::vector<std::pair<std::string, std::optional<std::string>>> attributes;

    bool matches(const WebNode& n) const {
        if (n.kind != WebNode::Kind::Element) return false;
        if (!tag.empty() && tag != "*" && tag != n.name) return false;
        for (const auto& id : ids)
            if (n.attributeOr("id") != id) return false;
        if (!classes.empty()) {
            // The padding makes whole-word matching a plain search: the class list "big red"
            // becomes " big red ", where " red " is found, while " bigred " does not contain it.
            // Tabs and newlines become spaces first, as they separate classes too.
            const std::string cls = " " + n.attributeOr("class") + " ";
            std::string spaced;
            for (char c : cls) spaced += isSpace(c) ? ' ' : c;
            for (const auto& c : classes)
                if (spaced.find(" " + c + " ") == std::string::npos) return false;
        }
        for (const auto& [name, value] : attributes) {
            const std::string* a = n.attribute(name);
            if (!a || (value && *a != *value)) return false;
        }
        return true;
    }
};

// Reads a tag, then parts begun by "#", "." or "[" in whatever order they come. "a.big[href]"
// gives the tag a, the class big and the attribute href without a value. Other syntax, such as a
// colon, gives nullopt.
std::optional<CompoundSelector> parseCompound(std::string_view text) {
    CompoundSelector s;
    std::size_t i = 0;
    auto ident = [&] {
        std::string out;
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so names outside ASCII are
        // taken whole.
        while (i < text.size() && (isAsciiAlnum(text[i]) || text[i] == '-' || text[i] == '_' ||
                                   static_cast<unsigned char>(text[i]) >= 0x80))
            out += text[i++];
        return out;
    };
    if (i < text.size() && text[i] == '*') {
        s.tag = "*";
        ++i;
    } else {
        s.tag = ident();
        // The tree holds parsed element names in lower case, so the tag is lowered to match. Ids
        // and classes keep their case.
        for (auto& c : s.tag) c = lowerAscii(c);
    }
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '#') {
            s.ids.push_back(ident());
        } else if (c == '.') {
            s.classes.push_back(ident());
        } else if (c == '[') {
            const std::size_t close = text.find(']', i);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view inside = text.substr(i, close - i);
            i = close + 1;
            // Without an equals sign eq is npos, so the name is the whole of inside and value
            // stays empty, a test for presence.
            const std::size_t eq = inside.find('=');
            std::string name(inside.substr(0, eq));
            for (auto& ch : name) ch = lowerAscii(ch);
            std::optional<std::string> value;
            if (eq != std::string_view::npos) {
                std::string_view v = inside.substr(eq + 1);
                // Quotes come off as a matching pair. The length test keeps a lone quote from
                // counting as both ends.
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                value = std::string(v);
            }
            s.attributes.emplace_back(std::move(name), std::move(value));
        } else {
            return std::nullopt;
        }
    }
    return s;
}

}  // namespace

std::vector<WebNode*> WebDocument::select(const WebNode& under, std::string_view selector,
                                          std::int64_t deadlineNanos) const {
    // Each selector of the list: compounds joined by descendant combinators.
    std::vector<std::vector<CompoundSelector>> list;
    std::size_t start = 0;
    // The bound is inclusive so that the last part is read too. After it, start is size() + 1 and
    // the loop ends; an empty part gives an empty chain, which is dropped.
    while (start <= selector.size()) {
        std::size_t comma = selector.find(',', start);
        if (comma == std::string_view::npos) comma = selector.size();
        std::vector<CompoundSelector> chain;
        std::string_view part = selector.substr(start, comma - start);
        std::size_t i = 0;
        while (i < part.size()) {
            while (i < part.size() && (isSpace(part[i]) || part[i] == '>')) ++i;
            std::size_t j = i;
            while (j < part.size() && !isSpace(part[j]) && part[j] != '>') ++j;
            if (j > i) {
                auto compound = parseCompound(part.substr(i, j - i));
                // One compound that cannot be read makes the whole list match nothing, including
                // the selectors that were read.
                if (!compound) return {};
                chain.push_back(std::move(*compound));
            }
            i = j;
        }
        if (!chain.empty()) list.push_back(std::move(chain));
        start = comma + 1;
    }
    std::vector<WebNode*> out;
    // A long list over a large document is long work: the clock is read
    // every so many nodes.
    unsigned untilClockRead = 1024;
    bool late = false;
    walkTree(
        under, false,
        [&](const WebNode& n) {
            if (!late && deadlineNanos > 0 && --untilClockRead == 0) {
                untilClockRead = 1024;
                late = sunfall_script_clock_nanos() > deadlineNanos;
            }
            // Past the deadline no more nodes are tested, and the caller gets the matches found so
            // far.
            if (late) return false;
            for (const auto& chain : list) {
                if (!chain.back().matches(n)) continue;
                // The other compounds, right to left, each on an ancestor.
                std::size_t k = chain.size() - 1;
                // k is how many compounds still need an ancestor. For "ul li a", k starts at 2,
                // drops to 1 at the nearest li and to 0 at a ul above it. Taking the nearest match
                // is enough, as it leaves the most ancestors for the rest. The climb stops below
                // under, which takes no part in matching.
                for (const WebNode* a = n.parent; a && k > 0 && a != &under; a = a->parent)
                    if (chain[k - 1].matches(*a)) --k;
                if (k == 0) {
                    out.push_back(node(n.id));
                    // A node that fits several selectors of the list is returned once.
                    break;
                }
            }
            return true;
        },
        [](const WebNode&) {});
    return out;
}

std::string WebDocument::textContent(const WebNode& node) {
    // Text and comment nodes answer with their own text. In a subtree, by contrast, comments add
    // nothing.
    if (node.kind != WebNode::Kind::Element && node.kind != WebNode::Kind::Document) return node.text;
    std::string out;
    walkTree(
        node, false,
        [&](const WebNode& n) {
            if (n.kind == WebNode::Kind::Text) out += n.text;
            return n.kind == WebNode::Kind::Element;
        },
        [](const WebNode&) {});
    return out;
}

bool WebDocument::setTextContent(WebNode& node, std::string text) {
    if (node.kind == WebNode::Kind::Text || node.kind == WebNode::Kind::Comment) {
        if (!account(node.text.size(), text.size())) {
            truncated_ = true;
            return false;
        }
        node.text = std::move(text);
        ++version_;
        return true;
    }
    // Noted before text is moved from in the next line.
    const bool empty = text.empty();
    // The new node is made before the old children are taken out, so a refused text leaves the
    // content as it was.
    WebNode* t = empty ? nullptr : create(WebNode::Kind::Text, std::move(text));
    if (!empty && !t) return false;
    takeChildren(node);
    if (t) insert(node, *t);
    return true;
}

std::string WebDocument::innerHTML(const WebNode& node) const {
    std::string out;
    walkTree(
        node, false,
        [&](const WebNode& n) {
            switch (n.kind) {
                case WebNode::Kind::Text:
                    // The parser does not decode references inside these elements, so escaping
                    // their text would change it when the output is read again.
                    if (n.parent && isRawTextElement(n.parent->name))
                        out += n.text;
                    else
                        appendEscapedText(out, n.text, false);
                    return false;
                case WebNode::Kind::Comment:
                    out += "<!--" + n.text + "-->";
                    return false;
                default:
                    appendStartTag(out, n);
                    return true;
            }
        },
        [&](const WebNode& n) {
            // Text and comments are refused by enter above, so what arrives here is an element.
            // Void elements have no end tag.
            if (!isVoidElementName(n.name)) out += "</" + n.name + ">";
        });
    return out;
}

bool WebDocument::setInnerHTML(WebNode& node, std::string_view html, std::int64_t deadlineNanos) {
    // The old content goes first, so the node does not keep it even when the new markup cannot be
    // read.
    takeChildren(node);
    if (node.kind != WebNode::Kind::Element) return true;
    // Markup inside these elements makes no child elements, so the string becomes a single text
    // node without a reading.
    if (isRawTextElement(node.name) || isEscapableRawTextElement(node.name))
        return setTextContent(node, std::string(html));
    // An element the parser has no rules of its own for reads as a div does.
    GumboTag context = gumbo_tag_enum(node.name.c_str());
    if (context == GUMBO_TAG_UNKNOWN || context == GUMBO_TAG_LAST) context = GUMBO_TAG_DIV;
    Reading reading(html.size(), deadlineNanos);
    GumboOutput* tree = reading.read(html, context);
    ++version_;
    // A fragment's nodes come as the children of an html element.
    return tree && tree->root && Reading::adopt(*this, *tree->root, node);
}

std::string WebDocument::title() const {
    const WebNode* html = documentElement();
    if (!html) return {};
    // Returns on the first pass, so the first title in document order counts. Without one the loop
    // body does not run.
    for (const WebNode* t : elementsByName(*html, "title")) return collapseHtmlWhitespace(textContent(*t));
    return {};
}

bool WebDocument::setTitle(const std::string& text) {
    WebNode* html = documentElement();
    // Having no place for a title is not reported as a failure; false is kept for text or a node
    // that a bound refused.
    if (!html) return true;
    auto titles = elementsByName(*html, "title");
    WebNode* t = titles.empty() ? nullptr : titles.front();
    if (!t) {
        WebNode* h = head();
        if (!h) return true;
        if (!(t = create(WebNode::Kind::Element, "title"))) return false;
        insert(*h, *t);
    }
    return setTextContent(*t, text);
}

std::string WebDocument::controlValue(const WebNode& control) {
    // A value stored by setValue() goes before whatever the markup says.
    if (control.value) return *control.value;
    if (control.name == "textarea") return textContent(control);
    if (control.name == "select") {
        std::vector<const WebNode*> options;
        walkTree(
            control, false,
            [&](const WebNode& n) {
                if (n.isElement("option")) options.push_back(&n);
                return n.kind == WebNode::Kind::Element;
            },
            [](const WebNode&) {});
        const WebNode* chosen = nullptr;
        // The loop does not stop at a match, so of several selected options the last one counts.
        // With none selected, the first option stands in.
        for (const WebNode* o : options)
            if (controlChecked(*o)) chosen = o;
        if (!chosen && !options.empty()) chosen = options.front();
        if (!chosen) return {};
        // An option without a value attribute is worth its visible text, whitespace collapsed.
        if (const std::string* v = chosen->attribute("value")) return *v;
        return collapseHtmlWhitespace(textContent(*chosen));
    }
    const std::string type = control.attributeOr("type");
    if (const std::string* v = control.attribute("value")) return *v;
    // A checkbox or radio button without a value attribute answers "on", as in HTML forms; other
    // controls answer the empty string.
    return type == "checkbox" || type == "radio" ? "on" : "";
}

bool WebDocument::controlChecked(const WebNode& control) {
    // A stored state goes before the attribute even when it is false. Otherwise the attribute's
    // presence decides, whatever its value.
    if (control.checked) return *control.checked;
    return control.attribute(control.name == "option" ? "selected" : "checked") != nullptr;
}

// ---- references and character sets

namespace {

std::string charsetFromContentType(std::string_view contentType) {
    std::string lower = sys::asciiLower(contentType);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    // 8 is the length of "charset=". An opening quote is cut off and the closing one ends the scan
    // below, so charset="ISO-8859-1" gives iso-8859-1.
    std::string name = lower.substr(at + 8);
    if (!name.empty() && (name.front() == '"' || name.front() == '\'')) name.erase(0, 1);
    std::size_t end = 0;
    while (end < name.size() && (isAsciiAlnum(name[end]) || name[end] == '-' || name[end] == '_' ||
                                 name[end] == '.' || name[end] == ':'))
        ++end;
    return name.substr(0, end);
}

// The charset a page names in a <meta> near its start.
std::string charsetFromMeta(std::string_view bytes) {
    // Lower case lets the tag and attribute be found however they are written, and lets the caller
    // compare the name with "utf-8".
    const std::string head = sys::asciiLower(bytes.substr(0, 2048));
    for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        const std::size_t close = head.find('>', at);
        const std::string_view tag = std::string_view(head).substr(at, close == std::string::npos ? 2048 : close - at);
        // Finds the charset both as an attribute of its own and inside a content attribute such as
        // "text/html; charset=koi8-r". A meta that yields no name is passed over for the next one.
        const std::size_t cs = tag.find("charset");
        if (cs == std::string_view::npos) continue;
        std::size_t i = cs + 7;
        while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '=' || tag[i] == '"' || tag[i] == '\'')) ++i;
        std::string name;
        while (i < tag.size() && (isAsciiAlnum(tag[i]) || tag[i] == '-' || tag[i] == '_')) name += tag[i++];
        if (!name.empty()) return name;
    }
    return {};
}

// UTF-8 with every byte that does not decode as U+FFFD.
std::string validUtf8(std::string_view bytes) {
    // Valid text is copied whole; the slower loop below runs for broken text alone.
    if (sys::isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const TextChar c = decodeCharAt(bytes, i);
        out += c.code == 0xFFFD ? encodeUtf8(0xFFFD) : std::string(bytes.substr(i, c.bytes));
        // Moves on by at least one byte, so the loop ends even if a character is reported with no
        // length.
        i += std::max<std::size_t>(1, c.bytes);
    }
    return out;
}

}  // namespace

std::string decodePageText(std::string_view bytes, std::string_view contentType) {
    // A UTF-8 byte order mark outranks both the content type and the page's own meta, and is left
    // out of the result. After it come the content type, the meta and then UTF-8, in that order.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return validUtf8(bytes.substr(3));
    std::string charset = charsetFromContentType(contentType);
    if (charset.empty()) charset = charsetFromMeta(bytes);
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return validUtf8(bytes);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // A charset name that iconv does not know is not an error: the bytes are read as UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return validUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    std::string in(bytes);
    char* src = in.data();
    std::size_t left = in.size();
    char buffer[4096];
    // Each turn converts as much as fits the buffer; iconv moves src and lowers left itself. E2BIG
    // means that the buffer was full, so the loop goes on with it emptied.
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, std::size_t(dst - buffer));
        if (r == std::size_t(-1) && errno != E2BIG) {
            // A byte the charset does not have: one replacement, then on.
            out += encodeUtf8(0xFFFD);
            // Skipping the byte by hand is what gets past it, as iconv stops in front of input
            // that it cannot convert. This also covers a character cut off at the end of the page,
            // one byte at a time.
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return validUtf8(out);
}

}  // namespace ui
