#pragma once
// The shared application's hand-off to other applications: whether some
// application on the device handles a URL, and the request to open it
// (leaving the app). Requests are recorded, so tests see what was opened.
#include <set>
#include <string>
#include <vector>

#include "platform/sys/Url.h"

namespace ui {

class Application {
public:
    // True when an application on the device handles the URL's scheme (web
    // URLs always; other schemes when registered as installed).
    static bool canOpenURL(const sys::Url& url);
    // Records the request; true when some application handles the URL.
    static bool openURL(const sys::Url& url);
    // URLs asked to be opened, oldest first.
    static const std::vector<std::string>& openedURLs();

    // Schemes the device's applications handle besides http and https
    // ("tel", "telprompt", "mailto" and "sms" at start).
    static void setInstalledSchemes(std::set<std::string> schemes);
    static void resetForTesting();
};

}  // namespace ui
