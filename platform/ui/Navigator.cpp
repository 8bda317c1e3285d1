/*
 * Matches URLs against registered patterns and puts the resulting screen on show. Opening a URL
 * finds its route, has the route's maker build a screen from the URL, the merged query and the
 * bracketed arguments, sets up the root stack and window if there is none, then either presents
 * the screen or adds it to the front stack. One shared navigator is kept in a process-wide slot.
 */
#include "platform/ui/Navigator.h"

#include "platform/sys/Log.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"

namespace ui {

namespace {

struct SplitUrl {
    std::string scheme, host, query;
    std::vector<std::string> parts;
};

std::string lower(std::string s) {
    // The cast is needed because std::tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<SplitUrl> split(const std::string& url) {
    const std::size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return std::nullopt;
    SplitUrl out;
    out.scheme = lower(url.substr(0, sep));
    std::string rest = url.substr(sep + 3);
    if (const std::size_t q = rest.find('?'); q != std::string::npos) {
        out.query = rest.substr(q + 1);
        rest.resize(q);
    }
    if (const std::size_t h = rest.find('#'); h != std::string::npos) rest.resize(h);
    std::size_t slash = rest.find('/');
    out.host = rest.substr(0, slash);
    while (slash != std::string::npos) {
        const std::size_t next = rest.find('/', slash + 1);
        std::string part = rest.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        if (!part.empty()) out.parts.push_back(part);
        slash = next;
    }
    return out;
}

// Values are strings and the first use of a key wins: a=1&a=2&b gives a as 1 and b as an empty
// string. A key or value that can't be decoded is kept as written.
nlohmann::json parseQuery(const std::string& q) {
    nlohmann::json out = nlohmann::json::object();
    std::size_t start = 0;
    while (start <= q.size() && !q.empty()) {
        const std::size_t amp = q.find('&', start);
        const std::string pair = q.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            const std::string key = sys::percentDecode(pair.substr(0, eq)).value_or(pair.substr(0, eq));
            std::string value;
            if (eq != std::string::npos) value = sys::percentDecode(pair.substr(eq + 1)).value_or(pair.substr(eq + 1));
            if (!key.empty() && !out.contains(key)) out[key] = value;
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

std::shared_ptr<Navigator>& globalSlot() {
    static sys::Shared<std::shared_ptr<Navigator>> slot("ui.Navigator", [](auto&) { Navigator::resetForTesting(); });
    return *slot;
}

}  // namespace

// Patterns are split by the same code as URLs, so both sides compare alike. One without a scheme
// is logged and not added.
void URLMap::from(const std::string& pattern, ScreenMaker maker, NavigationMode mode) {
    auto s = split(pattern);
    if (!s) {
        sys::logWarn("URL map: pattern without a scheme: %s", pattern.c_str());
        return;
    }
    routes_.push_back(Route{pattern, s->scheme, s->host, s->parts, std::move(maker), mode});
}

std::optional<URLMap::Match> URLMap::match(const std::string& url) const {
    auto s = split(url);
    if (!s) return std::nullopt;
    for (const auto& r : routes_) {
        if (r.scheme != s->scheme || r.host != s->host || r.parts.size() != s->parts.size()) continue;
        std::vector<std::string> args;
        bool ok = true;
        for (std::size_t i = 0; i < r.parts.size() && ok; ++i) {
            const std::string& p = r.parts[i];
            // A part wholly in brackets takes whatever stands in its place; the name inside is not
            // used, so arguments are told apart by order. Decoding comes after the split, so an
            // encoded slash stays within one argument. Other parts must match exactly, including
            // case.
            if (p.size() >= 2 && p.front() == '(' && p.back() == ')')
                args.push_back(sys::percentDecode(s->parts[i]).value_or(s->parts[i]));
            else
                ok = p == s->parts[i];
        }
        if (ok) return Match{r.maker, r.mode, std::move(args), parseQuery(s->query), r.pattern};
    }
    return std::nullopt;
}

std::vector<std::string> URLMap::patterns() const {
    std::vector<std::string> out;
    for (const auto& r : routes_) out.push_back(r.pattern);
    return out;
}

Navigator::Navigator() {
    // The default maker, used for the root stack and for wrapping modal screens; it can be
    // replaced to supply a subclass.
    navigationControllerMaker = [] { return std::make_shared<NavigationController>(); };
}

std::shared_ptr<Navigator> Navigator::globalNavigator() { return globalSlot(); }
void Navigator::setGlobalNavigator(std::shared_ptr<Navigator> n) { globalSlot() = std::move(n); }
void Navigator::resetForTesting() { globalSlot().reset(); }

std::shared_ptr<Window> Navigator::window() {
    if (!window_) window_ = std::make_shared<Window>();
    return window_;
}

void Navigator::setRootViewController(std::shared_ptr<NavigationController> root) {
    root_ = std::move(root);
    window()->setRootViewController(root_);
}

std::shared_ptr<ViewController> Navigator::topViewController() const {
    std::shared_ptr<ViewController> top = root_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

std::shared_ptr<NavigationController> Navigator::frontNavigationController() const {
    // Null when the frontmost screen is not a navigation controller, even if one lies beneath it.
    return std::dynamic_pointer_cast<NavigationController>(topViewController());
}

std::shared_ptr<ViewController> Navigator::viewControllerForURL(const std::string& url, const nlohmann::json& query) {
    auto m = map_.match(url);
    if (!m) return nullptr;
    nlohmann::json merged = m->query;
    // The caller's entries override those in the URL: page=1 in the URL with a page of 2 in query
    // gives 2, in the caller's own JSON type.
    if (query.is_object())
        for (auto it = query.begin(); it != query.end(); ++it) merged[it.key()] = it.value();
    return m->maker ? m->maker(url, merged, m->arguments) : nullptr;
}

std::shared_ptr<ViewController> Navigator::openURLAction(const URLAction& action) {
    auto m = map_.match(action.urlPath);
    if (!m) {
        sys::logDebug("navigator: no route for %s", action.urlPath.c_str());
        return nullptr;
    }
    // Built before the root is set up, so a URL that yields no screen creates no window.
    auto vc = viewControllerForURL(action.urlPath, action.query);
    if (!vc) return nullptr;
    if (!root_) {
        setRootViewController(navigationControllerMaker());
        window()->makeKeyAndVisible();
    }
    if (m->mode == NavigationMode::Modal) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
        std::shared_ptr<ViewController> shown = vc;
        // A plain screen is wrapped in a stack of its own, so that later pushes land in the modal.
        // The styles are copied because the wrapper is what gets presented.
        if (!nav) {
            nav = navigationControllerMaker();
            nav->modalTransitionStyle = vc->modalTransitionStyle;
            nav->modalPresentationStyle = vc->modalPresentationStyle;
            nav->pushViewController(vc, false);
            shown = nav;
        }
        // Presented from the frontmost screen, so a modal opened over another modal stacks on top
        // of it.
        topViewController()->presentViewController(shown, action.animated);
    } else {
        auto front = frontNavigationController();
        // If the frontmost screen can't take a push, the screen goes onto the root stack.
        if (!front) front = root_;
        front->addSubcontroller(vc, action.animated, 0);
    }
    // Answers the screen the maker built, not the stack that may wrap it.
    return vc;
}

}  // namespace ui
