#pragma once
// What the host gives a widget: a way to ask the system to open a URL (in
// practice the app, through its own scheme). Every request is recorded so the
// host, and tests, can see what the widget asked for; the host's opener, when
// set, decides whether the URL was opened.
#include <functional>
#include <string>
#include <vector>

class ExtensionContext {
public:
    using Opener = std::function<bool(const std::string& url)>;

    // Asks the host to open the URL; the completion is posted to the main
    // queue with whether it was opened (no opener: not opened).
    void openURL(const std::string& url, std::function<void(bool success)> completion = {});

    Opener opener;
    std::vector<std::string> openedURLs;
};
