#include "platform/ui/WebDocument.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/sys/Url.h"
#include "platform/ui/TextUnits.h"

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

bool belongsInHead(std::string_view name) {
    return isOneOf(name, {"title", "meta", "link", "style", "script", "base"});
}

// Starting one of these ends an open paragraph.
bool closesParagraph(std::string_view name) {
    return isOneOf(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                          "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                          "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre", "section",
                          "summary", "table", "ul", "li", "dd", "dt", "listing"});
}

bool isHeading(std::string_view name) { return isOneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6"}); }

// An implied end stops looking past these.
bool isScopeBoundary(std::string_view name) {
    return isOneOf(name, {"html", "body", "table", "td", "th", "caption", "button", "marquee", "object", "template"});
}

struct NamedReference {
    std::string_view name;
    char32_t code;
};

// The references pages commonly write; the rest stay as written.
constexpr std::array kNamedReferences = {
    NamedReference{"amp", U'&'},     NamedReference{"lt", U'<'},       NamedReference{"gt", U'>'},
    NamedReference{"quot", U'"'},    NamedReference{"apos", U'\''},    NamedReference{"nbsp", 0xA0},
    NamedReference{"copy", 0xA9},    NamedReference{"reg", 0xAE},      NamedReference{"trade", 0x2122},
    NamedReference{"hellip", 0x2026}, NamedReference{"mdash", 0x2014}, NamedReference{"ndash", 0x2013},
    NamedReference{"lsquo", 0x2018}, NamedReference{"rsquo", 0x2019},  NamedReference{"ldquo", 0x201C},
    NamedReference{"rdquo", 0x201D}, NamedReference{"middot", 0xB7},   NamedReference{"bull", 0x2022},
    NamedReference{"times", 0xD7},   NamedReference{"divide", 0xF7},   NamedReference{"yen", 0xA5},
    NamedReference{"euro", 0x20AC},  NamedReference{"pound", 0xA3},    NamedReference{"cent", 0xA2},
    NamedReference{"laquo", 0xAB},   NamedReference{"raquo", 0xBB},    NamedReference{"deg", 0xB0},
    NamedReference{"plusmn", 0xB1},  NamedReference{"sect", 0xA7},     NamedReference{"para", 0xB6},
    NamedReference{"ensp", 0x2002},  NamedReference{"emsp", 0x2003},   NamedReference{"thinsp", 0x2009},
    NamedReference{"zwnj", 0x200C},  NamedReference{"zwj", 0x200D},    NamedReference{"larr", 0x2190},
    NamedReference{"rarr", 0x2192},  NamedReference{"uarr", 0x2191},   NamedReference{"darr", 0x2193},
    NamedReference{"hearts", 0x2665}, NamedReference{"star", 0x2606},  NamedReference{"check", 0x2713},
};

// Appends the text with its character references decoded.
void appendDecoded(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, amp - i));
        std::size_t end = amp + 1;
        if (end < text.size() && text[end] == '#') ++end;
        while (end < text.size() && end - amp <= 32 && isAsciiAlnum(text[end])) ++end;
        const std::string_view reference = text.substr(amp + 1, end - amp - 1);
        const bool terminated = end < text.size() && text[end] == ';';
        auto decoded = reference.empty() ? std::nullopt : decodeCharacterReference(reference);
        // Without its ";" only a few old names and numbers count.
        if (decoded && !terminated && reference[0] != '#' &&
            !isOneOf(reference, {"amp", "lt", "gt", "quot", "nbsp", "copy", "reg"}))
            decoded.reset();
        if (!decoded) {
            out += '&';
            i = amp + 1;
            continue;
        }
        out += *decoded;
        i = terminated ? end + 1 : end;
    }
}

std::string decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendDecoded(out, text);
    return out;
}

// Case-insensitive search for "</name" ending the raw text that starts at from.
std::size_t findEndTag(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        if (at + 2 + name.size() > html.size()) return std::string_view::npos;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = lowerAscii(html[at + 2 + k]) == name[k];
        if (!same) continue;
        const std::size_t after = at + 2 + name.size();
        if (after == html.size() || isSpace(html[after]) || html[after] == '>' || html[after] == '/') return at;
    }
    return std::string_view::npos;
}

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
    struct Frame {
        const WebNode* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    if (includeFrom) {
        if (!enter(from)) return;
    }
    stack.push_back({&from, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->children.size()) {
            const WebNode* done = top.node;
            stack.pop_back();
            if (includeFrom || !stack.empty()) leave(*done);
            continue;
        }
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
    walkTree(from, false, enter, [&](const WebNode& n) {
        if (leave) leave(n);
    });
}

// ---- nodes

const std::string* WebNode::attribute(std::string_view attributeName) const {
    for (const auto& [name, value] : attributes)
        if (name == attributeName) return &value;
    return nullptr;
}

std::string WebNode::attributeOr(std::string_view attributeName, std::string fallback) const {
    const std::string* a = attribute(attributeName);
    return a ? *a : std::move(fallback);
}

void WebNode::setAttribute(std::string_view attributeName, std::string attributeValue) {
    for (auto& [name, value] : attributes)
        if (name == attributeName) {
            value = std::move(attributeValue);
            return;
        }
    attributes.emplace_back(std::string(attributeName), std::move(attributeValue));
}

void WebNode::removeAttribute(std::string_view attributeName) {
    std::erase_if(attributes, [&](const auto& a) { return a.first == attributeName; });
}

// ---- the reader

// Builds nodes from HTML under a context: the document for a whole page,
// an element for a fragment. The rules are the parts of a browser's that
// pages lean on: implied html, head and body, void elements, raw text,
// paragraphs and list items closed by what follows them, and end tags
// that close whatever they find open.
class HtmlTreeBuilder {
public:
    HtmlTreeBuilder(WebDocument& doc, WebNode& context, bool wholePage)
        : doc_(doc), whole_(wholePage), open_{&context} {
        for (const WebNode* n = &context; n->parent; n = n->parent) ++baseDepth_;
        if (whole_) {
            html_ = doc.documentElement();
            head_ = doc.head();
            body_ = doc.body();
        }
    }

    void run(std::string_view html) {
        std::size_t pos = 0;
        const std::size_t n = html.size();
        while (pos < n && !stopped_) {
            if (html[pos] != '<') {
                const std::size_t lt = html.find('<', pos);
                const std::size_t end = lt == std::string_view::npos ? n : lt;
                text(decoded(html.substr(pos, end - pos)));
                pos = end;
                continue;
            }
            if (html.compare(pos, 4, "<!--") == 0) {
                const std::size_t close = html.find("-->", pos + 4);
                const std::size_t end = close == std::string_view::npos ? n : close;
                comment(std::string(html.substr(pos + 4, end - pos - 4)));
                pos = close == std::string_view::npos ? n : close + 3;
                continue;
            }
            if (pos + 1 < n && (html[pos + 1] == '!' || html[pos + 1] == '?')) {
                const std::size_t close = html.find('>', pos);
                pos = close == std::string_view::npos ? n : close + 1;
                continue;
            }
            if (pos + 2 < n && html[pos + 1] == '/' && isAsciiAlpha(html[pos + 2])) {
                std::size_t at = pos + 2;
                std::string name;
                while (at < n && !isSpace(html[at]) && html[at] != '>' && html[at] != '/') name += lowerAscii(html[at++]);
                const std::size_t close = html.find('>', at);
                pos = close == std::string_view::npos ? n : close + 1;
                endTag(name);
                continue;
            }
            if (pos + 1 < n && isAsciiAlpha(html[pos + 1])) {
                pos = startTag(html, pos + 1);
                continue;
            }
            text("<");
            ++pos;
        }
    }

private:
    WebNode& current() { return *open_.back(); }
    std::size_t depth() const { return baseDepth_ + open_.size(); }

    WebNode* make(WebNode::Kind kind, std::string nameOrText) {
        WebNode* node = doc_.create(kind, std::move(nameOrText));
        if (!node) stopped_ = true;
        return node;
    }

    void append(WebNode& parent, WebNode& child) {
        child.parent = &parent;
        parent.children.push_back(&child);
    }

    void ensureHtml() {
        if (html_) return;
        if (!(html_ = make(WebNode::Kind::Element, "html"))) return;
        append(doc_.root(), *html_);
        open_ = {&doc_.root(), html_};
    }
    void ensureHead() {
        ensureHtml();
        if (head_ || !html_) return;
        if (!(head_ = make(WebNode::Kind::Element, "head"))) return;
        html_->children.insert(html_->children.begin(), head_);
        head_->parent = html_;
    }
    // Moves on to the body: later content goes there.
    void ensureBody() {
        ensureHead();
        if (!html_) return;
        if (!body_) {
            if (!(body_ = make(WebNode::Kind::Element, "body"))) return;
            append(*html_, *body_);
        }
        if (!inBody_) {
            open_ = {&doc_.root(), html_, body_};
            inBody_ = true;
        }
    }

    void text(std::string data) {
        if (data.empty()) return;
        if (whole_ && !inBody_) {
            if (std::all_of(data.begin(), data.end(), isSpace)) return;
            ensureBody();
        }
        if (stopped_) return;
        WebNode& parent = current();
        if (!parent.children.empty() && parent.children.back()->kind == WebNode::Kind::Text) {
            parent.children.back()->text += data;
            return;
        }
        if (WebNode* t = make(WebNode::Kind::Text, std::move(data))) append(parent, *t);
    }

    void comment(std::string data) {
        if (whole_ && !html_) return;
        if (WebNode* c = make(WebNode::Kind::Comment, std::move(data))) append(current(), *c);
    }

    std::size_t openIndex(std::string_view name, std::initializer_list<std::string_view> stopAt) const {
        for (std::size_t i = open_.size(); i-- > 1;) {
            const std::string& n = open_[i]->name;
            if (n == name) return i;
            if (isScopeBoundary(n) || isOneOf(n, stopAt)) return 0;
        }
        return 0;
    }
    void popTo(std::size_t index) {
        if (index > 0) open_.resize(index);
    }
    void closeIfOpen(std::string_view name, std::initializer_list<std::string_view> stopAt = {}) {
        popTo(openIndex(name, stopAt));
    }

    void impliedEnds(const std::string& name) {
        if (closesParagraph(name)) closeIfOpen("p");
        if (name == "li") closeIfOpen("li", {"ul", "ol"});
        if (name == "dt" || name == "dd") {
            closeIfOpen("dt", {"dl"});
            closeIfOpen("dd", {"dl"});
        }
        if (isHeading(name) && isHeading(current().name)) open_.pop_back();
        if (name == "a") closeIfOpen("a");
        if (name == "option" && current().name == "option") open_.pop_back();
        if (name == "optgroup") {
            if (current().name == "option") open_.pop_back();
            if (current().name == "optgroup") open_.pop_back();
        }
        if (name == "tr" || name == "td" || name == "th" || name == "thead" || name == "tbody" || name == "tfoot") {
            for (std::string_view cell : {"td", "th"}) closeIfOpen(cell, {"tr"});
            if (name != "td" && name != "th") closeIfOpen("tr", {"tbody", "thead", "tfoot"});
            if (name == "thead" || name == "tbody" || name == "tfoot")
                for (std::string_view section : {"thead", "tbody", "tfoot"}) closeIfOpen(section);
        }
    }

    // Reads a start tag from its name on; answers the position after it
    // (and after the raw text of elements that have it).
    std::size_t startTag(std::string_view html, std::size_t at) {
        const std::size_t n = html.size();
        std::string name;
        while (at < n && !isSpace(html[at]) && html[at] != '>' && html[at] != '/') name += lowerAscii(html[at++]);
        std::vector<std::pair<std::string, std::string>> attributes;
        bool selfClosing = false;
        while (at < n) {
            while (at < n && (isSpace(html[at]) || html[at] == '/')) {
                selfClosing = html[at] == '/';
                ++at;
            }
            if (at >= n || html[at] == '>') break;
            selfClosing = false;
            std::string attributeName;
            while (at < n && !isSpace(html[at]) && html[at] != '>' && html[at] != '/' && html[at] != '=')
                attributeName += lowerAscii(html[at++]);
            if (attributeName.empty()) attributeName += html[at++];
            while (at < n && isSpace(html[at])) ++at;
            std::string attributeValue;
            if (at < n && html[at] == '=') {
                ++at;
                while (at < n && isSpace(html[at])) ++at;
                if (at < n && (html[at] == '"' || html[at] == '\'')) {
                    const char quote = html[at++];
                    const std::size_t close = html.find(quote, at);
                    const std::size_t end = close == std::string_view::npos ? n : close;
                    attributeValue = decoded(html.substr(at, end - at));
                    at = close == std::string_view::npos ? n : close + 1;
                } else {
                    const std::size_t start = at;
                    while (at < n && !isSpace(html[at]) && html[at] != '>') ++at;
                    attributeValue = decoded(html.substr(start, at - start));
                }
            }
            const bool seen = std::any_of(attributes.begin(), attributes.end(),
                                          [&](const auto& a) { return a.first == attributeName; });
            if (!seen) attributes.emplace_back(std::move(attributeName), std::move(attributeValue));
        }
        at = at < n ? at + 1 : n;

        std::string content;
        const bool raw = isRawTextElement(name), escapable = isEscapableRawTextElement(name);
        if (raw || escapable) {
            std::size_t end = findEndTag(html, at, name);
            if (end == std::string_view::npos) end = n;
            content = raw ? std::string(html.substr(at, end - at)) : decoded(html.substr(at, end - at));
            const std::size_t close = end < n ? html.find('>', end) : std::string_view::npos;
            at = close == std::string_view::npos ? n : close + 1;
        }
        element(std::move(name), std::move(attributes), selfClosing, raw || escapable, std::move(content));
        return at;
    }

    void element(std::string name, std::vector<std::pair<std::string, std::string>> attributes, bool selfClosing,
                 bool hasText, std::string content) {
        if (name == "html" || name == "head" || name == "body") {
            if (!whole_) return;
            if (name == "body") ensureBody();
            WebNode* target = name == "html" ? (ensureHtml(), html_) : name == "head" ? (ensureHead(), head_) : body_;
            if (!target) return;
            for (auto& [k, v] : attributes)
                if (!target->attribute(k)) target->setAttribute(k, std::move(v));
            return;
        }
        if (whole_ && !inBody_) {
            if (belongsInHead(name)) {
                ensureHead();
                if (!head_) return;
                open_ = {&doc_.root(), html_, head_};
            } else {
                ensureBody();
            }
        }
        if (stopped_) return;
        impliedEnds(name);
        WebNode* node = make(WebNode::Kind::Element, name);
        if (!node) return;
        node->attributes = std::move(attributes);
        append(current(), *node);
        if (hasText && !content.empty()) {
            if (WebNode* t = make(WebNode::Kind::Text, std::move(content))) append(*node, *t);
        }
        // Deeper than a document nests: the element's content goes beside it.
        if (!hasText && !selfClosing && !isVoidElementName(name) && depth() < WebDocument::kMaxDepth)
            open_.push_back(node);
    }

    void endTag(const std::string& name) {
        if (name == "br") return element("br", {}, true, false, {});
        if (name == "html" || name == "body" || name == "head") return;
        for (std::size_t i = open_.size(); i-- > 1;) {
            if (open_[i]->name == name) {
                open_.resize(i);
                return;
            }
            // An end tag does not reach out of a table cell or a table.
            if (isOneOf(open_[i]->name, {"td", "th", "table"}) && !isOneOf(name, {"td", "th", "tr", "table", "tbody",
                                                                                 "thead", "tfoot"}))
                return;
        }
    }

    WebDocument& doc_;
    bool whole_;
    std::vector<WebNode*> open_;
    std::size_t baseDepth_ = 0;
    WebNode* html_ = nullptr;
    WebNode* head_ = nullptr;
    WebNode* body_ = nullptr;
    bool inBody_ = false;
    bool stopped_ = false;
};

// ---- the document

WebDocument::WebDocument() {
    auto root = std::make_unique<WebNode>();
    root->kind = WebNode::Kind::Document;
    root->name = "#document";
    nodes_.push_back(std::move(root));
}

std::unique_ptr<WebDocument> WebDocument::parse(std::string_view html) {
    auto doc = std::make_unique<WebDocument>();
    HtmlTreeBuilder builder(*doc, doc->root(), true);
    builder.run(html);
    // Even an empty page has its three elements.
    HtmlTreeBuilder(*doc, doc->root(), true).run("<body>");
    return doc;
}

WebNode* WebDocument::node(int id) const {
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
    if (nodes_.size() >= kMaxNodes) {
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

bool WebDocument::insert(WebNode& parent, WebNode& child, WebNode* before) {
    if (child.kind == WebNode::Kind::Document || (before && before->parent != &parent)) return false;
    std::size_t parentDepth = 0;
    for (const WebNode* a = &parent; a; a = a->parent) {
        if (a == &child) return false;
        ++parentDepth;
    }
    std::size_t height = 0;
    struct Level {
        const WebNode* node;
        std::size_t depth;
    };
    std::vector<Level> stack{{&child, 1}};
    while (!stack.empty()) {
        const Level l = stack.back();
        stack.pop_back();
        height = std::max(height, l.depth);
        for (const WebNode* c : l.node->children) stack.push_back({c, l.depth + 1});
    }
    if (parentDepth + height > kMaxDepth) return false;
    detach(child);
    auto at = before ? std::find(parent.children.begin(), parent.children.end(), before) : parent.children.end();
    parent.children.insert(at, &child);
    child.parent = &parent;
    ++version_;
    return true;
}

void WebDocument::detach(WebNode& child) {
    if (!child.parent) return;
    std::erase(child.parent->children, &child);
    child.parent = nullptr;
    ++version_;
}

WebNode* WebDocument::elementById(std::string_view id) const {
    WebNode* found = nullptr;
    walkTree(
        root(), false,
        [&](const WebNode& n) {
            if (found) return false;
            if (n.kind == WebNode::Kind::Element) {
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
    std::string tag;
    std::vector<std::string> ids, classes;
    std::vector<std::pair<std::string, std::optional<std::string>>> attributes;

    bool matches(const WebNode& n) const {
        if (n.kind != WebNode::Kind::Element) return false;
        if (!tag.empty() && tag != "*" && tag != n.name) return false;
        for (const auto& id : ids)
            if (n.attributeOr("id") != id) return false;
        if (!classes.empty()) {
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

std::optional<CompoundSelector> parseCompound(std::string_view text) {
    CompoundSelector s;
    std::size_t i = 0;
    auto ident = [&] {
        std::string out;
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
            const std::size_t eq = inside.find('=');
            std::string name(inside.substr(0, eq));
            for (auto& ch : name) ch = lowerAscii(ch);
            std::optional<std::string> value;
            if (eq != std::string_view::npos) {
                std::string_view v = inside.substr(eq + 1);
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

std::vector<WebNode*> WebDocument::select(const WebNode& under, std::string_view selector) const {
    // Each selector of the list: compounds joined by descendant combinators.
    std::vector<std::vector<CompoundSelector>> list;
    std::size_t start = 0;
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
                if (!compound) return {};
                chain.push_back(std::move(*compound));
            }
            i = j;
        }
        if (!chain.empty()) list.push_back(std::move(chain));
        start = comma + 1;
    }
    std::vector<WebNode*> out;
    walkTree(
        under, false,
        [&](const WebNode& n) {
            for (const auto& chain : list) {
                if (!chain.back().matches(n)) continue;
                // The other compounds, right to left, each on an ancestor.
                std::size_t k = chain.size() - 1;
                for (const WebNode* a = n.parent; a && k > 0 && a != &under; a = a->parent)
                    if (chain[k - 1].matches(*a)) --k;
                if (k == 0) {
                    out.push_back(node(n.id));
                    break;
                }
            }
            return true;
        },
        [](const WebNode&) {});
    return out;
}

std::string WebDocument::textContent(const WebNode& node) {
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

void WebDocument::setTextContent(WebNode& node, std::string text) {
    if (node.kind == WebNode::Kind::Text || node.kind == WebNode::Kind::Comment) {
        node.text = std::move(text);
        ++version_;
        return;
    }
    while (!node.children.empty()) detach(*node.children.back());
    if (text.empty()) return;
    if (WebNode* t = create(WebNode::Kind::Text, std::move(text))) insert(node, *t);
}

std::string WebDocument::innerHTML(const WebNode& node) const {
    std::string out;
    walkTree(
        node, false,
        [&](const WebNode& n) {
            switch (n.kind) {
                case WebNode::Kind::Text:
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
            if (!isVoidElementName(n.name)) out += "</" + n.name + ">";
        });
    return out;
}

void WebDocument::setInnerHTML(WebNode& node, std::string_view html) {
    while (!node.children.empty()) detach(*node.children.back());
    if (node.kind != WebNode::Kind::Element) return;
    if (isRawTextElement(node.name) || isEscapableRawTextElement(node.name)) {
        setTextContent(node, std::string(html));
        return;
    }
    HtmlTreeBuilder(*this, node, false).run(html);
    ++version_;
}

std::string WebDocument::title() const {
    const WebNode* html = documentElement();
    if (!html) return {};
    for (const WebNode* t : elementsByName(*html, "title")) return collapseHtmlWhitespace(textContent(*t));
    return {};
}

void WebDocument::setTitle(const std::string& text) {
    WebNode* html = documentElement();
    if (!html) return;
    auto titles = elementsByName(*html, "title");
    WebNode* t = titles.empty() ? nullptr : titles.front();
    if (!t) {
        WebNode* h = head();
        if (!h || !(t = create(WebNode::Kind::Element, "title")) || !insert(*h, *t)) return;
    }
    setTextContent(*t, text);
}

std::string WebDocument::controlValue(const WebNode& control) {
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
        for (const WebNode* o : options)
            if (controlChecked(*o)) chosen = o;
        if (!chosen && !options.empty()) chosen = options.front();
        if (!chosen) return {};
        if (const std::string* v = chosen->attribute("value")) return *v;
        return collapseHtmlWhitespace(textContent(*chosen));
    }
    const std::string type = control.attributeOr("type");
    if (const std::string* v = control.attribute("value")) return *v;
    return type == "checkbox" || type == "radio" ? "on" : "";
}

bool WebDocument::controlChecked(const WebNode& control) {
    if (control.checked) return *control.checked;
    return control.attribute(control.name == "option" ? "selected" : "checked") != nullptr;
}

// ---- references and character sets

std::optional<std::string> decodeCharacterReference(std::string_view reference) {
    if (reference.empty()) return std::nullopt;
    if (reference[0] == '#') {
        const bool hex = reference.size() > 1 && (reference[1] == 'x' || reference[1] == 'X');
        std::string_view digits = reference.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        char32_t code = 0;
        for (char c : digits) {
            int d;
            if (sys::isAsciiDigit(c))
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            code = code * (hex ? 16 : 10) + char32_t(d);
        }
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        return encodeUtf8(code);
    }
    for (const auto& r : kNamedReferences)
        if (r.name == reference) return encodeUtf8(r.code);
    return std::nullopt;
}

namespace {

std::string charsetFromContentType(std::string_view contentType) {
    std::string lower = sys::asciiLower(contentType);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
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
    const std::string head = sys::asciiLower(bytes.substr(0, 2048));
    for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        const std::size_t close = head.find('>', at);
        const std::string_view tag = std::string_view(head).substr(at, close == std::string::npos ? 2048 : close - at);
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
    if (sys::isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const TextChar c = decodeCharAt(bytes, i);
        out += c.code == 0xFFFD ? encodeUtf8(0xFFFD) : std::string(bytes.substr(i, c.bytes));
        i += std::max<std::size_t>(1, c.bytes);
    }
    return out;
}

}  // namespace

std::string decodePageText(std::string_view bytes, std::string_view contentType) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return validUtf8(bytes.substr(3));
    std::string charset = charsetFromContentType(contentType);
    if (charset.empty()) charset = charsetFromMeta(bytes);
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return validUtf8(bytes);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return validUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    std::string in(bytes);
    char* src = in.data();
    std::size_t left = in.size();
    char buffer[4096];
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, std::size_t(dst - buffer));
        if (r == std::size_t(-1) && errno != E2BIG) {
            // A byte the charset does not have: one replacement, then on.
            out += encodeUtf8(0xFFFD);
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return validUtf8(out);
}

}  // namespace ui
