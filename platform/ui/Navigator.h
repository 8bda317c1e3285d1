#pragma once
// The URL-pattern navigator: screens are opened by URL strings matched
// against a map of patterns. A pattern is "scheme://host/path" where a path
// part written "(name)" matches any one part and hands it to the screen's
// maker. A matched screen is pushed onto the front-most navigation stack or
// presented modally inside a new stack. There is one global navigator slot
// for every navigator class.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace ui {

// What to open: a URL, a query dictionary and whether to animate.
struct URLAction {
    std::string urlPath;
    nlohmann::json query = nlohmann::json::object();
    bool animated = true;

    static std::shared_ptr<URLAction> actionWithURLPath(const std::string& path) {
        auto a = std::make_shared<URLAction>();
        a->urlPath = path;
        return a;
    }
    URLAction& applyAnimated(bool a) {
        animated = a;
        return *this;
    }
    URLAction& applyQuery(nlohmann::json q) {
        query = std::move(q);
        return *this;
    }
};

// Makes the screen of a route from the URL, the merged query and the parts
// the pattern's "(name)" parts matched.
using ScreenMaker = std::function<std::shared_ptr<ViewController>(
    const std::string& url, const nlohmann::json& query, const std::vector<std::string>& arguments)>;

enum class NavigationMode { Push, Modal };

class URLMap {
public:
    void from(const std::string& pattern, ScreenMaker maker, NavigationMode mode = NavigationMode::Push);
    struct Match {
        ScreenMaker maker;
        NavigationMode mode;
        std::vector<std::string> arguments;
        nlohmann::json query;  // the URL's own query, first value per key
        std::string pattern;   // the route's pattern, as written
    };
    // The first route (in the order added) that matches the URL.
    std::optional<Match> match(const std::string& url) const;
    bool empty() const { return routes_.empty(); }
    // The patterns in the order added, as written ("(name)" parts kept).
    std::vector<std::string> patterns() const;

private:
    struct Route {
        std::string pattern;
        std::string scheme, host;
        std::vector<std::string> parts;
        ScreenMaker maker;
        NavigationMode mode;
    };
    std::vector<Route> routes_;
};

class Navigator : public std::enable_shared_from_this<Navigator> {
public:
    Navigator();
    virtual ~Navigator() = default;

    // The global navigator (null until set).
    static std::shared_ptr<Navigator> globalNavigator();
    static void setGlobalNavigator(std::shared_ptr<Navigator> n);

    URLMap& urlMap() { return map_; }
    // Makes the navigation stacks the navigator creates (a plain stack here).
    std::function<std::shared_ptr<NavigationController>()> navigationControllerMaker;

    // Opens the action's screen; answers it, or null when no route matches.
    virtual std::shared_ptr<ViewController> openURLAction(const URLAction& action);
    // The screen of a URL, made but not shown.
    std::shared_ptr<ViewController> viewControllerForURL(const std::string& url, const nlohmann::json& query = {});

    // The window the navigator shows its root stack in (made on first use).
    std::shared_ptr<Window> window();
    std::shared_ptr<NavigationController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<NavigationController> root);
    // From the root, the controller each presents, until one presents nothing.
    std::shared_ptr<ViewController> topViewController() const;
    // The front-most navigation stack.
    std::shared_ptr<NavigationController> frontNavigationController() const;

    static void resetForTesting();

private:
    URLMap map_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<NavigationController> root_;
};

}  // namespace ui
