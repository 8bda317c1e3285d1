/*
 * Shows a route screen's class name, its route and its query as three labels. The navigator's URL
 * and query are read once, in viewDidLoad, together with what initWith stored.
 */
#include "shell/QNRouteScreens.h"

#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"

// Must be called before the view loads, since the route label is not updated afterwards.
void QNRouteScreen::initWith(const std::string& initializer, const std::string& argument) {
    initializer_ = initializer;
    argument_ = argument;
}

// One line per entry: {"a": "x", "n": 3} gives "a = x" and "n = 3". A query that is not an object
// gives an empty text, shown as "(no query)".
std::string QNRouteScreen::queryText() const {
    std::string out;
    const auto& q = navigatorQuery();
    if (!q.is_object()) return out;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!out.empty()) out += "\n";
        out += it.key() + " = " + (it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
    }
    return out;
}

void QNRouteScreen::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto v = view();
    v->setBackgroundColor(ui::Color::white());
    const double w = v->frame().size.width;
    auto label = [&](const std::string& text, double y, double size, const ui::Color& colour) {
        auto l = std::make_shared<ui::Label>(ui::Rect(15, y, w - 30, size + 6));
        l->setText(text);
        l->setFont(ui::Font::systemFont(size));
        l->setTextColor(colour);
        l->setNumberOfLines(0);
        v->addSubview(l);
        return l;
    };
    classLabel = label(className(), 80, 20, XColorWithHex(palette::kDarkText));
    std::string route = navigatorURL();
    if (!initializer_.empty()) route += "  [" + initializer_ + " " + argument_ + "]";
    routeLabel = label(route, 120, 14, XColorWithHex(0x2C88E0));
    const std::string q = queryText();
    queryLabel = label(q.empty() ? "(no query)" : q, 150, 12, XColorWithHex(0x888888));
    // Fitted because the query can take several lines.
    queryLabel->sizeToFit();
}

