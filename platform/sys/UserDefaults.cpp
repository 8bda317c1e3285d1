/*
 * Answers typed preference lookups from two layers: a JSON object kept in a file and, behind it,
 * registered fallback values held in memory. The typed getters take a copy of one value through
 * objectForKey and convert it after the lock is released, while the typed setters all end in
 * setObject, which edits the file's object under m_. The shared instances live in a registry with
 * its own mutex; where both locks are needed, the registry's is taken first and the instance's
 * second.
 */
#include "platform/sys/UserDefaults.h"

#include <cmath>
#include <cstdlib>

#include "platform/sys/Base64.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"

namespace sys {

using nlohmann::json;

namespace {
// Bytes are kept as {"$data": "<base64>"} since JSON has no byte strings.
constexpr const char* kDataKey = "$data";

// Text counts by its leading number, as strtod reads it: "12abc" gives 12 and "abc" gives 0. Null,
// arrays and objects give 0.
double numberOf(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) return std::strtod(v.get_ref<const std::string&>().c_str(), nullptr);
    return 0;
}

std::string standardPath() {
    return joinPath(preferencesDirectory(), Bundle::main().identifier() + ".json");
}

std::string suitePath(const std::string& name) {
    std::string dir;
    // Only a name that begins with "group." asks for a container; an empty answer falls back to
    // the preferences directory below.
    if (name.rfind("group.", 0) == 0) dir = appGroupContainer(name);
    if (!dir.empty()) {
        dir = joinPath(dir, "Library/Preferences");
    } else {
        dir = preferencesDirectory();
    }
    createDirectory(dir, true);
    // One file name: nothing in the suite name may lead elsewhere.
    std::string file = name;
    // "a/b" becomes "a_b.json", and the empty name becomes "_.json".
    for (char& c : file)
        if (c == '/') c = '_';
    if (file.empty() || file == "." || file == "..") file = "_" + file;
    return joinPath(dir, file + ".json");
}

struct Registry {
    std::mutex m;
    std::unique_ptr<UserDefaults> standard;
    std::map<std::string, std::unique_ptr<UserDefaults>> suites;
};

Registry& registry() {
    static Shared<Registry> r("UserDefaults", [](Registry&) { UserDefaults::resetForTesting(); });
    return *r;
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    Registry& r = registry();
    std::lock_guard lk(r.m);
    // Made on the first call, under the registry lock, so two threads cannot build two instances
    // for one file.
    if (!r.standard) r.standard = std::make_unique<UserDefaults>(standardPath());
    return *r.standard;
}

UserDefaults& UserDefaults::suite(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lk(r.m);
    auto& slot = r.suites[name];
    if (!slot) slot = std::make_unique<UserDefaults>(suitePath(name));
    return *slot;
}

void UserDefaults::resetForTesting() {
    Registry& r = registry();
    std::lock_guard lk(r.m);
    // Existing instances are pointed at the new path rather than replaced, so references handed
    // out by standard() and suite() stay valid.
    auto repoint = [](UserDefaults& d, std::string path) {
        std::lock_guard dl(d.m_);
        d.file_.setPath(std::move(path));
        d.registered_ = json::object();
    };
    if (r.standard) repoint(*r.standard, standardPath());
    for (auto& [name, d] : r.suites) repoint(*d, suitePath(name));
}

UserDefaults::UserDefaults(std::string filePath)
    : file_(std::move(filePath), 0644, JsonObjectFile::Damaged::SetAside, "user defaults file") {}

// The caller must hold m_, even to read, because reading may refresh file_. The result is a copy,
// so it outlives the lock.
json UserDefaults::lookupLocked(const std::string& key) const {
    const json& values = file_.values();
    if (auto it = values.find(key); it != values.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return *it;
    return nullptr;
}

json UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lk(m_);
    return lookupLocked(key);
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard lk(m_);
    return file_.values().contains(key);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    json v = objectForKey(key);
    if (v.is_string()) return v.get<std::string>();
    // 5 gives "5" and 0.5 gives "0.5"; a stored boolean is no number to the JSON library and gives
    // nothing.
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) return v.dump();
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    json v = objectForKey(key);
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        // These four spellings match exactly. Other text must start with a non-zero number: "1" is
        // true, while "0", "NO" and "Yes" are false.
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE") return true;
    }
    return numberOf(v) != 0;
}

long long UserDefaults::integerForKey(const std::string& key) const {
    json v = objectForKey(key);
    // Returned without passing through double, which would round whole numbers beyond 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (v.is_number_integer()) return v.get<long long>();
    double d = numberOf(v);
    return std::isfinite(d) ? static_cast<long long>(d) : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const { return numberOf(objectForKey(key)); }
float UserDefaults::floatForKey(const std::string& key) const {
    return static_cast<float>(doubleForKey(key));
}

json UserDefaults::arrayForKey(const std::string& key) const {
    json v = objectForKey(key);
    return v.is_array() ? v : json(nullptr);
}

json UserDefaults::dictionaryForKey(const std::string& key) const {
    json v = objectForKey(key);
    // An object whose one key is "$data" is the wrapper for bytes, so it is not given out as a
    // dictionary.
    return v.is_object() && !(v.size() == 1 && v.contains(kDataKey)) ? v : json(nullptr);
}

std::optional<std::vector<std::uint8_t>> UserDefaults::dataForKey(const std::string& key) const {
    json v = objectForKey(key);
    // The order matters: contains needs an object, and v[kDataKey] on this non-const value would
    // insert a missing key.
    if (!v.is_object() || v.size() != 1 || !v.contains(kDataKey) || !v[kDataKey].is_string())
        return std::nullopt;
    auto bytes = base64Decode(v[kDataKey].get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

void UserDefaults::setObject(const json& value, const std::string& key) {
    std::lock_guard lk(m_);
    file_.change([&](json& values) {
        // The lambda reports whether it altered the object, so removing an absent key gives false.
        if (value.is_null()) return values.erase(key) != 0;
        values[key] = value;
        return true;
    });
}

void UserDefaults::setBool(bool value, const std::string& key) { setObject(value, key); }
void UserDefaults::setInteger(long long value, const std::string& key) { setObject(value, key); }
void UserDefaults::setDouble(double value, const std::string& key) { setObject(value, key); }
void UserDefaults::setFloat(float value, const std::string& key) {
    // Widening is exact, so floatForKey narrows the stored number back to the same float.
    setObject(static_cast<double>(value), key);
}
void UserDefaults::setData(const std::vector<std::uint8_t>& bytes, const std::string& key) {
    setObject(json{{kDataKey, base64Encode(bytes)}}, key);
}
void UserDefaults::removeObjectForKey(const std::string& key) { setObject(nullptr, key); }

void UserDefaults::registerDefaults(const json& values) {
    if (!values.is_object()) return;
    std::lock_guard lk(m_);
    // Merges key by key: a later call replaces the keys it names and leaves the others registered.
    for (auto it = values.begin(); it != values.end(); ++it) registered_[it.key()] = it.value();
}

bool UserDefaults::synchronize() {
    std::lock_guard lk(m_);
    const bool read = file_.refresh();
    // flush stands first so that it runs even when the refresh failed; the result is true only if
    // both succeeded.
    return file_.flush() && read;
}

json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lk(m_);
    // Starting from the registered values and laying the stored ones over them gives the same
    // precedence as lookupLocked.
    json all = registered_;
    const json& values = file_.values();
    for (auto it = values.begin(); it != values.end(); ++it) all[it.key()] = it.value();
    return all;
}

std::string UserDefaults::filePath() const {
    std::lock_guard lk(m_);
    return file_.path();
}

}  // namespace sys
