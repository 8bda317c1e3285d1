#include "app/QNCredentialStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>

#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr std::array<const char*, 4> kCredentialKeys = {"LEXO-PC", "LEXO_SESS", "LEXO_LOGIN", "_Sunfall_Cookies_"};

std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

nlohmann::json readLocked() {
    const auto text = sys::readFile(QNCredentialStore::filePath());
    if (!text) return nlohmann::json::object();
    auto j = sys::parseJson(*text);
    return j.is_object() ? j : nlohmann::json::object();
}

// Written to a new file created with mode 0600 and renamed over the old one,
// so the values are never readable by others, not even for a moment.
bool writeLocked(const nlohmann::json& values) {
    const std::string path = QNCredentialStore::filePath();
    sys::createDirectory(sys::deletingLastPathComponent(path));
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    const std::string text = values.dump();
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Moves a value an older version kept in the plain defaults into the file.
void migrateLocked(nlohmann::json& values, const std::string& key) {
    auto& defaults = sys::UserDefaults::standard();
    if (!defaults.hasKey(key)) return;
    if (!values.contains(key)) {
        values[key] = defaults.objectForKey(key);
        if (!writeLocked(values)) return;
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
    auto values = readLocked();
    if (value.is_null())
        values.erase(key);
    else
        values[key] = value;
    const bool ok = writeLocked(values);
    // A copy an older version left in the defaults must not outlive this value.
    if (ok) sys::UserDefaults::standard().removeObjectForKey(key);
    return ok;
}

bool QNCredentialStore::removeObjectForKey(const std::string& key) { return setObject(nullptr, key); }

bool QNCredentialStore::removeAll() {
    std::lock_guard lock(storeMutex());
    auto& defaults = sys::UserDefaults::standard();
    for (const char* k : kCredentialKeys) defaults.removeObjectForKey(k);
    return writeLocked(nlohmann::json::object());
}
