/*
 * Holds the path of the resources folder and an info dictionary made of built-in values overlaid
 * with the folder's Info.json. Construction, a change of folder and a reset all go through
 * loadLocked(), which rebuilds both. Readers get copies taken under m_, so a later change does not
 * touch what they hold.
 */
#include "platform/sys/Bundle.h"

#include <cstdlib>

#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/ResourcesFolder.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"

namespace sys {

using nlohmann::json;

namespace {
constexpr const char* kInfoFile = "Info.json";

json defaultInfo() {
    return json{{Bundle::kIdentifierKey, "com.mirelo.sunfall"},
                {Bundle::kShortVersionKey, "2.1.0"},
                {Bundle::kVersionKey, "1"},
                {Bundle::kNameKey, "sunfallEnglish"}};
}
}  // namespace

Bundle& Bundle::main() {
    static Shared<Bundle> bundle("Bundle", &Bundle::resetForTesting, [] { return std::shared_ptr<Bundle>(new Bundle); });
    return *bundle;
}

Bundle::Bundle() {
    std::lock_guard lk(m_);
    loadLocked(defaultResourcesFolder());
}

// The caller holds m_. Starting again from the defaults drops keys of the previous folder and
// values put in by setInfo(). A file that cannot be read leaves the defaults without a warning.
void Bundle::loadLocked(const std::string& path) {
    resources_ = path;
    info_ = defaultInfo();
    auto text = readFile(joinPath(path, kInfoFile));
    if (!text) return;
    json parsed = sys::parseJson(*text);
    if (!parsed.is_object()) {
        logWarn("%s in %s is not a JSON object; using built-in values", kInfoFile, path.c_str());
        return;
    }
    // Merges top-level keys only: a nested object in the file replaces the whole earlier value.
    for (auto it = parsed.begin(); it != parsed.end(); ++it) info_[it.key()] = it.value();
}

std::string Bundle::resourcePath() const {
    std::lock_guard lk(m_);
    return resources_;
}

std::string Bundle::pathForResource(const std::string& name, const std::string& type,
                                    const std::string& directory) const {
    std::string file = type.empty() ? name : name + "." + type;
    // resourcePath() holds m_ just for its copy, so the file check runs outside the lock.
    std::string path = joinPath(joinPath(resourcePath(), directory), file);
    return fileExists(path) ? path : std::string();
}

json Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    std::lock_guard lk(m_);
    auto it = info_.find(key);
    // A missing key and a key stored as null look the same to the caller.
    return it == info_.end() ? json(nullptr) : *it;
}

json Bundle::infoDictionary() const {
    std::lock_guard lk(m_);
    return info_;
}

std::string Bundle::infoString(const char* key) const {
    json v = objectForInfoDictionaryKey(key);
    // Values that are not strings read as empty: a version written as the number 1 gives "", not
    // "1".
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::string Bundle::identifier() const { return infoString(kIdentifierKey); }
std::string Bundle::shortVersion() const { return infoString(kShortVersionKey); }
std::string Bundle::version() const { return infoString(kVersionKey); }
std::string Bundle::name() const { return infoString(kNameKey); }

void Bundle::setResourcePath(const std::string& path) {
    std::lock_guard lk(m_);
    loadLocked(path);
}

void Bundle::setInfo(const std::string& key, const json& value) {
    std::lock_guard lk(m_);
    // Adds or replaces the key in memory only, until the next loadLocked().
    info_[key] = value;
}

void Bundle::resetForTesting() {
    std::lock_guard lk(m_);
    loadLocked(defaultResourcesFolder());
}

}  // namespace sys
