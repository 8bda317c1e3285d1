// The plug-in around TodayViewController: the host only sees these C calls.
#include "widget/SunFallExtension.h"

#include <cstring>
#include <memory>

#include "widget/TodayViewController.h"

// Wraps one controller and its extension context in an opaque handle driven through C calls.
// Create wires the two together and lays the view out; update, height and tap then work on that
// handle until destroy deletes it.
struct SunFallWidget {
    std::shared_ptr<TodayViewController> controller;
    std::shared_ptr<ExtensionContext> context;
};

extern "C" {

const char* sunfall_extension_principal_class(void) { return "TodayViewController"; }

SunFallWidget* sunfall_extension_create(double width, double height) {
    // The negated comparisons also reject NaN, which a plain width < 0 test would let through.
    if (!(width >= 0) || !(height >= 0)) return nullptr;
    auto widget = std::make_unique<SunFallWidget>();
    widget->controller = std::make_shared<TodayViewController>();
    widget->context = std::make_shared<ExtensionContext>();
    widget->controller->setExtensionContext(widget->context);
    widget->controller->beginRequestWithExtensionContext(widget->context);
    auto view = widget->controller->view();
    view->setFrame(ui::Rect(0, 0, width, height));
    view->setNeedsLayout();
    view->layoutIfNeeded();
    return widget.release();
}

int sunfall_extension_update(SunFallWidget* widget) {
    if (!widget) return static_cast<int>(WidgetUpdateResult::Failed);
    // Starting from Failed means the host gets that value if the handler has not run by the
    // return.
    auto result = WidgetUpdateResult::Failed;
    widget->controller->widgetPerformUpdateWithCompletionHandler([&](WidgetUpdateResult r) { result = r; });
    return static_cast<int>(result);
}

double sunfall_extension_preferred_height(const SunFallWidget* widget) {
    return widget ? widget->controller->preferredContentSize.height : 0;
}

int sunfall_extension_tap(SunFallWidget* widget, char* url, size_t capacity) {
    if (!widget) return -1;
    // A tap reports nothing directly, so growth of this list is the sign that a URL was opened.
    const auto before = widget->context->openedURLs.size();
    widget->controller->button->tap();
    if (widget->context->openedURLs.size() == before) return -1;
    const std::string& opened = widget->context->openedURLs.back();
    if (url && capacity > 0) {
        // Keeps one byte for the terminator: with capacity 8, a 20-character URL is cut to 7, yet
        // 20 is returned, so a result of at least capacity means truncation.
        const size_t n = std::min(opened.size(), capacity - 1);
        std::memcpy(url, opened.data(), n);
        url[n] = '\0';
    }
    return static_cast<int>(opened.size());
}

void sunfall_extension_destroy(SunFallWidget* widget) { delete widget; }

}  // extern "C"
