/*
 * Turns a URL, query and animation flag into one action for the global navigator; the shorter
 * calls animate.
 */
#include "kit/URLAction.h"

#include "kit/XNavigator.h"

std::shared_ptr<ui::ViewController> openWithQueryAnimated(const std::string& url, const nlohmann::json& query,
                                                          bool animated) {
    auto action = ui::URLAction::actionWithURLPath(url);
    action->applyAnimated(animated);
    // A null query, as openURL passes, or an array becomes {}, so the action holds an object.
    action->query = query.is_object() ? query : nlohmann::json::object();
    return XNavigator::navigator()->openURLAction(*action);
}

std::shared_ptr<ui::ViewController> openWithQuery(const std::string& url, const nlohmann::json& query) {
    return openWithQueryAnimated(url, query, true);
}

std::shared_ptr<ui::ViewController> openURL(const std::string& url) { return openWithQuery(url, nullptr); }
