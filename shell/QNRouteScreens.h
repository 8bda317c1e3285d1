#pragma once
// Stand-ins for the screens the URL map routes to that are not built yet:
// each is a plain screen of the real class name showing its class, its
// route and its query, so every route opens, can be found by class and
// shows on a screenshot. When a screen is built, its line here goes and the
// URL map includes the real header instead.
//
// Two stand-ins keep the launch moving headless: the boot ad screen
// finishes as soon as it appears (it goes away and runs its completion),
// and the mission list records the level it was made for.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/XViewController.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/ui/Label.h"

class QNRouteScreen : public QNViewController {
public:
    virtual const char* className() const = 0;

    // The initializer a route named ("initWithLessonId:" ...) and its argument.
    void initWith(const std::string& initializer, const std::string& argument);
    const std::string& initializer() const { return initializer_; }
    const std::string& argument() const { return argument_; }

    void viewDidLoad() override;
    // The query as text (strings as they are, other values as JSON).
    std::string queryText() const;

    std::shared_ptr<ui::Label> classLabel, routeLabel, queryLabel;

private:
    std::string initializer_, argument_;
};

#define QN_ROUTE_SCREEN(Name)                                        \
    class Name : public QNRouteScreen {                              \
    public:                                                          \
        const char* className() const override { return #Name; }    \
    }
