/*
 * Provides free functions that hash text, test whether a view is on screen, link a view to its ad
 * and take URLs apart. The on-screen tests build on each other: they climb the superviews to find
 * the window, then intersect the view's rectangle with the window's frame. The links are the only
 * state kept here, in a table keyed by view address that a mutex guards and each write prunes.
 */
#include "ads/QNAdHelpers.h"

#include <openssl/sha.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <mutex>
#include <utility>

#include "platform/sys/Device.h"
#include "platform/ui/Geometry.h"

std::shared_ptr<ui::Window> QNApplicationKeyWindow() { return ui::Window::keyWindow(); }

double QNMainScreenScale() {
    double s = sys::Device::current().screenScale;
    // A scale of zero or less is replaced by 1, so callers can multiply or divide by the result.
    return s > 0 ? s : 1.0;
}

std::string QNHexSHA1OfString(std::string_view text) {
    // UTF-8 bytes: an ASCII-only conversion would map every non-ASCII key
    // to the same empty input and so to one shared cache file.
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string out;
    char buf[3];
    for (unsigned char b : digest) {
        // The zero padding keeps every byte at two digits, so 10 becomes "0a"; buf has room for
        // these and the terminator.
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

// Checks the ancestors only; the view's own flag is left to the caller, as QNViewIsShowing does.
bool QNViewHasHiddenSuperview(const ui::View& view) {
    for (auto v = view.superview(); v; v = v->superview())
        if (v->hidden()) return true;
    return false;
}

std::shared_ptr<ui::Window> QNEnclosingWindowOfView(const ui::View& view) {
    for (auto v = view.superview(); v; v = v->superview())
        if (auto w = std::dynamic_pointer_cast<ui::Window>(v)) return w;
    return nullptr;
}

namespace {

// The view's frame in its window's coordinates intersected with the window's
// frame; nothing when the view is in no window.
std::optional<ui::Rect> visiblePart(const ui::View& view, ui::Window& window) {
    auto parent = view.superview();
    if (!parent) return std::nullopt;
    // A frame is expressed in the superview's coordinates, so the conversion has to start from the
    // parent and not from the view itself.
    ui::Rect inWindow = parent->convertRectTo(view.frame(), &window);
    return ui::intersection(inWindow, window.frame());
}

}  // namespace

bool QNViewOverlapsWindow(const ui::View& view) {
    auto window = QNEnclosingWindowOfView(view);
    if (!window) return false;
    auto part = visiblePart(view, *window);
    // Demands a real area: a view that only touches the window's edge does not overlap it.
    return part && !ui::isNullRect(*part) && part->size.width > 0 && part->size.height > 0;
}

bool QNViewIsShowing(const ui::View& view) {
    if (view.hidden() || QNViewHasHiddenSuperview(view)) return false;
    return QNViewOverlapsWindow(view);
}

bool QNViewOverlapsWindowByFraction(const ui::View& view, double fraction) {
    auto window = QNEnclosingWindowOfView(view);
    if (!window) return false;
    auto part = visiblePart(view, *window);
    if (!part || ui::isNullRect(*part)) return false;
    ui::Rect b = view.bounds();
    // Compares areas, not sides: a 100 by 50 view with 100 by 25 inside the window has 2500 of
    // 5000, which just meets a fraction of 0.5.
    return part->size.width * part->size.height >= b.size.width * b.size.height * fraction;
}

namespace {

// Both ends are weak, so the table keeps neither the view nor the ad alive.
struct AdLink {
    std::weak_ptr<const ui::View> view;
    std::weak_ptr<QNNativeAd> ad;
};

std::mutex& linkMutex() {
    static std::mutex m;
    return m;
}
// Callers must hold linkMutex() for as long as they use the returned reference.
std::map<const ui::View*, AdLink>& links() {
    // Never destroyed: cells and their image loads ask it up to the end.
    static auto& m = *new std::map<const ui::View*, AdLink>();
    return m;
}

// Drops links whose view has gone, so the table does not grow without end.
void pruneLocked() {
    // Relies on the caller holding the mutex, as it takes no lock itself. The loop goes on from
    // the iterator erase returns, because the erased one is no longer valid.
    auto& m = links();
    for (auto it = m.begin(); it != m.end();)
        it = it->second.view.expired() ? m.erase(it) : std::next(it);
}

}  // namespace

void qn_setNativeAd(const ui::View& view, const std::shared_ptr<QNNativeAd>& ad) {
    std::lock_guard lock(linkMutex());
    pruneLocked();
    if (!ad) {
        links().erase(&view);
        return;
    }
    // The view must be owned by a shared pointer. Otherwise weak_from_this is empty, lookups give
    // null and the next write prunes the entry.
    links()[&view] = AdLink{view.weak_from_this(), ad};
}

std::shared_ptr<QNNativeAd> qn_nativeAd(const ui::View& view) {
    std::lock_guard lock(linkMutex());
    auto it = links().find(&view);
    if (it == links().end()) return nullptr;
    auto owner = it->second.view.lock();
    // Finding the address is not enough, since a new view may sit where a freed one was; the old
    // entry's weak pointer then locks to null and the link is refused.
    if (owner.get() != &view) return nullptr;
    return it->second.ad.lock();
}

void qn_removeNativeAd(const ui::View& view) { qn_setNativeAd(view, nullptr); }

std::map<std::string, std::string> qn_queryAsDictionary(const sys::Url& url) {
    std::map<std::string, std::string> out;
    const auto& query = url.query();
    if (!query) return out;
    std::string_view q = *query;
    size_t start = 0;
    // The equal case occurs after a trailing "&": the last piece is empty, has no "=" and is
    // skipped.
    while (start <= q.size()) {
        size_t amp = q.find('&', start);
        std::string_view piece = q.substr(start, amp == std::string_view::npos ? q.npos : amp - start);
        size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = piece.substr(0, eq);
            std::string_view rest = piece.substr(eq + 1);
            // The value ends at a second "=", so "a=b=c" stores "b" under "a". The key is stored
            // as written, without decoding.
            std::string_view value = rest.substr(0, rest.find('='));
            auto decoded = sys::percentDecode(value);
            out[std::string(key)] = decoded ? *decoded : std::string(value);
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

namespace {
std::string lowerScheme(const sys::Url& url) {
    std::string s = url.scheme();
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

bool qn_hasTelephoneScheme(const sys::Url& url) { return lowerScheme(url) == "tel"; }
bool qn_hasTelephonePromptScheme(const sys::Url& url) { return lowerScheme(url) == "telprompt"; }
// Accepts web pages and "about" URLs only; telephone links and custom schemes give false.
bool qn_isSafeForLoadingWithoutUserAction(const sys::Url& url) {
    auto s = lowerScheme(url);
    return s == "http" || s == "https" || s == "about";
}
