#include "app/QNCredentialStore.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/sys/JsonObjectFile.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr std::array<const char*, 4> kCredentialKeys = {"LEXO-PC", "LEXO_SESS", "LEXO_LOGIN", "_Sunfall_Cookies_"};

std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

// The file, shared with other processes on the home key by key. Every new
// file is made with mode 0600 before a value goes in, so the values are
// never readable by others, not even for a moment; a damaged one is
// replaced, never kept aside where a sign-out would not reach it.
sys::JsonObjectFile& fileLocked() {
    static std::unique_ptr<sys::JsonObjectFile> file;
    const std::string path = QNCredentialStore::filePath();
    if (!file)
        file = std::make_unique<sys::JsonObjectFile>(path, 0600, sys::JsonObjectFile::Damaged::Replace,
                                                     "credential file");
    else if (file->path() != path)
        file->setPath(path);  // another home
    return *file;
}

nlohmann::json readLocked() { return fileLocked().values(); }

bool changeLocked(const std::string& key, const nlohmann::json& value) {
    return fileLocked().change([&](nlohmann::json& values) {
        if (value.is_null()) return values.erase(key) != 0;
        values[key] = value;
        return true;
    });
}

// Moves a value an older version kept in the plain defaults into the file.
void migrateLocked(nlohmann::json& values, const std::string& key) {
    auto& defaults = sys::UserDefaults::standard();
    if (!defaults.hasKey(key)) return;
    if (!values.contains(key)) {
        values[key] = defaults.objectForKey(key);
        if (!changeLocked(key, values[key])) return;
    }
    defaults.removeObjectForKey(key);
}

}  // namespace

std::string QNCredentialStore::filePath() { return sys::joinPath(sys::preferencesDirectory(), kFileName); }

bool QNCredentialStore::isCredentialKey(const std::string& key) {
    for (const char* k : kCredentialKeys)
        if (key == k) return true;
    return false;
}

nlohmann::json QNCredentialStore::objectForKey(const std::string& key) {
    std::lock_guard lock(storeMutex());
    auto values = readLocked();
    if (isCredentialKey(key)) migrateLocked(values, key);
    auto it = values.find(key);
    return it == values.end() ? nlohmann::json() : *it;
}

std::optional<std::string> QNCredentialStore::stringForKey(const std::string& key) {
    const auto v = objectForKey(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) return v.dump();
    return std::nullopt;
}

bool QNCredentialStore::setObject(const nlohmann::json& value, const std::string& key) {
    std::lock_guard lock(storeMutex());
    const bool ok = changeLocked(key, value);
    // A copy an older version left in the defaults must not outlive this value.
    if (ok) sys::UserDefaults::standard().removeObjectForKey(key);
    return ok;
}

bool QNCredentialStore::removeObjectForKey(const std::string& key) { return setObject(nullptr, key); }

bool QNCredentialStore::removeAll() {
    std::lock_guard lock(storeMutex());
    auto& defaults = sys::UserDefaults::standard();
    for (const char* k : kCredentialKeys) defaults.removeObjectForKey(k);
    return fileLocked().change([](nlohmann::json& values) {
        values = nlohmann::json::object();
        return true;
    });
}

bool QNCredentialStore::synchronize() {
    std::lock_guard lock(storeMutex());
    return fileLocked().flush();
}
