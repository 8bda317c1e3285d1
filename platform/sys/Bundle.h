#pragma once
// The app bundle: the read-only resources folder and the app's identity.
// The folder is SUNFALL_RESOURCES when set, else the project's resources/
// folder. Identity values come from "Info.json" in that folder when present,
// else from built-in defaults; tests may set them.
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace sys {

class Bundle {
public:
    static constexpr const char* kIdentifierKey = "CFBundleIdentifier";
    static constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* kVersionKey = "CFBundleVersion";
    static constexpr const char* kNameKey = "CFBundleName";

    // The app's bundle.
    static Bundle& main();

    // The resources folder.
    std::string resourcePath() const;
    // Path of resource name (with extension type, optionally in a subfolder),
    // or "" when there is no such file or folder.
    std::string pathForResource(const std::string& name, const std::string& type = {},
                                const std::string& directory = {}) const;
    // A value of the info dictionary, null when absent.
    nlohmann::json objectForInfoDictionaryKey(const std::string& key) const;
    // The whole info dictionary.
    nlohmann::json infoDictionary() const;
    std::string identifier() const;    // "CFBundleIdentifier"
    std::string shortVersion() const;  // "CFBundleShortVersionString"
    std::string version() const;       // "CFBundleVersion"
    std::string name() const;          // "CFBundleName"

    // Use another resources folder (re-reads its Info.json).
    void setResourcePath(const std::string& path);
    // Override one info value.
    void setInfo(const std::string& key, const nlohmann::json& value);
    // Test-only: back to the default folder and values.
    void resetForTesting();

private:
    Bundle();
    void loadLocked(const std::string& path);
    std::string infoString(const char* key) const;

    mutable std::mutex m_;
    std::string resources_;
    nlohmann::json info_;
};

}  // namespace sys
