#pragma once
// The kit's navigator class: a URL navigator whose stacks are
// XNavigationControllers, the global navigator's getter, and two pops that
// walk back through presented layers.
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/ui/Navigator.h"

class XNavigator : public ui::Navigator {
public:
    XNavigator();

    // The global navigator; when there is none yet, a new XNavigator becomes it.
    static std::shared_ptr<ui::Navigator> navigator();

    // A route maker that creates screen T with createWithNavigatorURL.
    template <class T>
    static ui::ScreenMaker screen() {
        return [](const std::string& url, const nlohmann::json& query, const std::vector<std::string>&) {
            return T::template createWithNavigatorURL<T>(url, query);
        };
    }

    // Dismisses the presented layers above the root stack, without animation
    // (the root stack itself is not popped).
    static void popToRootViewController(ui::Navigator& navigator);
    // Brings the lowest screen matching the class test to the top, from the
    // front-most layer back through presenting layers; null when none matches
    // (the bottom layer is then popped to its root).
    static std::shared_ptr<ui::ViewController> popToViewControllerWithClass(
        ui::Navigator& navigator, const std::function<bool(const ui::ViewController&)>& isOfClass, bool animated);
    template <class T>
    static std::shared_ptr<ui::ViewController> popToViewControllerWithClass(ui::Navigator& navigator, bool animated) {
        return popToViewControllerWithClass(
            navigator, [](const ui::ViewController& vc) { return dynamic_cast<const T*>(&vc) != nullptr; }, animated);
    }
};
