/*
 * Swaps the root controller's view in and out of a window, and keeps the current key window in one
 * shared slot.
 */
#include "platform/ui/Window.h"

#include "platform/sys/Shared.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
std::shared_ptr<Window>& keySlot() {
    static sys::Shared<std::shared_ptr<Window>> slot("ui.Window", [](auto&) { Window::resetForTesting(); });
    return *slot;
}
}  // namespace

Window::Window() : View(Screen::bounds()) {}

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    if (root_ == vc) return;
    if (root_) {
        root_->disappear(false);
        // Checked first so that a view that was never loaded is not requested just to be removed.
        if (root_->isViewLoaded()) root_->view()->removeFromSuperview();
    }
    root_ = vc;
    if (!vc) return;
    auto v = vc->view();
    v->setFrame(bounds());
    addSubview(v);
    // Runs last, when the view already has its size and its place in the window.
    vc->appear(false);
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    // The slot co-owns the window, which must already belong to a shared_ptr.
    keySlot() = std::static_pointer_cast<Window>(shared_from_this());
}

bool Window::isKeyWindow() const { return keySlot().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return keySlot(); }

void Window::resetForTesting() { keySlot().reset(); }

}  // namespace ui
