/*
 * Keeps the alerts on show in one process-wide list that shares ownership of them, so a shown
 * alert lives on without its creator. An alert must already be owned by a shared_ptr before show
 * or clickButton is called.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/sys/Shared.h"

namespace ui {

namespace {
std::vector<std::shared_ptr<AlertView>>& shown() {
    static sys::Shared<std::vector<std::shared_ptr<AlertView>>> list("ui.AlertView",
                                                                     [](auto&) { AlertView::resetForTesting(); });
    return *list;
}
}  // namespace

AlertView::AlertView(std::string t, std::string m, std::string cancelButton, std::vector<std::string> otherButtons,
                     Kind k)
    : title(std::move(t)), message(std::move(m)), kind(k) {
    if (!cancelButton.empty()) {
        buttons.push_back(std::move(cancelButton));
        // With cancel "No" and other "Yes" the indices are 0 and 1; without a cancel text the
        // index stays -1 and "Yes" is 0.
        cancelButtonIndex = 0;
    }
    for (auto& b : otherButtons) buttons.push_back(std::move(b));
}

void AlertView::show() {
    if (!isVisible()) shown().push_back(shared_from_this());
}

bool AlertView::isVisible() const {
    auto& list = shown();
    return std::any_of(list.begin(), list.end(), [this](const auto& a) { return a.get() == this; });
}

void AlertView::clickButton(int index) {
    // The list may hold the last reference, so this one keeps the alert alive while its handler
    // runs.
    auto keep = shared_from_this();
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    if (onClick) onClick(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shown(); }
void AlertView::resetForTesting() { shown().clear(); }

}  // namespace ui
