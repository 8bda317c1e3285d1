#pragma once
// Windows: the top of a view hierarchy, with a root controller whose view
// fills the window. One window is the key window.
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class ViewController;

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelAlert = 2000;

class Window : public View {
public:
    Window();
    explicit Window(const Rect& frame) : View(frame) {}

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& vc);
    double windowLevel() const { return level_; }
    void setWindowLevel(double l) { level_ = l; }

    // Makes this the key window and shows it.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    // The key window (held until another becomes key), or null.
    static std::shared_ptr<Window> keyWindow();
    // Test-only: no key window.
    static void resetForTesting();

private:
    std::shared_ptr<ViewController> root_;
    double level_ = kWindowLevelNormal;
};

}  // namespace ui
