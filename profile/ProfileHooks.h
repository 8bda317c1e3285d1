#pragma once
// What the profile library leaves to the app (see platform/sys/Hooks.h);
// the app shell installs them at launch.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct ProfileHooks {
    static constexpr const char* kLibrary = "profile";

    // The rating prompt's happy answer: opens the app's store page.
    std::function<void()> openStorePage{};
    // The rating prompt's unhappy answer: the feedback kit's own screen, with
    // the kit's app key and {"user_name": ...}.
    std::function<void(const std::string& appKey, const nlohmann::json& info)> showFeedback{};

    std::vector<std::string> missing() const;
};

void installProfileHooks(ProfileHooks hooks);
ProfileHooks profileHooks();
