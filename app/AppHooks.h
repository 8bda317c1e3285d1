#pragma once
// What the app library calls in the libraries above it (see
// platform/sys/Hooks.h); the app shell installs them at launch.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct AppHooks {
    static constexpr const char* kLibrary = "app";

    // Run once when loading has finished (the launch gate's flag is first
    // set): the app delegate's widget action. Without it nothing runs.
    std::function<void()> loadingFinished{};
    // The feedback kit's check for new replies, asked by the dot manager
    // with the app key; it answers by posting the dot manager's
    // kFeedbackCheckFinishedNotification. Without it checks do nothing.
    std::function<void(const std::string& appKey)> checkFeedback{};
    // Opens a URL action, given in its dictionary form ("type", "url",
    // "title"), through the app's navigator as a tapped link of the server's
    // does. Without it nothing opens.
    std::function<void(const nlohmann::json& action)> openURLAction{};

    std::vector<std::string> missing() const;
};

void installAppHooks(AppHooks hooks);
AppHooks appHooks();
