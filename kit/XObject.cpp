/*
 * Fills model records from JSON through per-class field tables, and keeps a registry of factories
 * by class name. The fill goes through the table twice, once to test the values and once to store
 * them, and the model's own hook runs after it. The registry is independent of the fill, and its
 * readers and writers share one mutex.
 */
#include "kit/XObject.h"

#include <map>
#include <mutex>

#include "kit/MutableStringHelper.h"
#include "platform/sys/Bundle.h"
#include "platform/ui/TextUnits.h"

namespace xobject_detail {

std::optional<std::string> toText(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    return decimalText(v);
}

std::optional<bool> toBool(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    // Text "-007" stops at the 7 and is true. Text "000" or empty text runs to the end and is
    // false.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i == s.size()) return false;
    const char c = s[i];
    return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
}

}  // namespace xobject_detail

const XFieldTable& xextend(const XFieldTable& base, std::initializer_list<XField> more) {
    // Never destroyed: models are read from JSON on other threads until the
    // process ends.
    auto& table = *new XFieldTable(base);
    // Base rows stay first, so if a subclass repeats a name, its own row stores last.
    table.insert(table.end(), more.begin(), more.end());
    return table;
}

const XFieldTable& XObject::fields() const {
    static const auto& none = *new XFieldTable();
    return none;
}

bool XObject::fillFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return false;
    const XFieldTable& table = fields();
    // Check every value first so that a refused dictionary sets nothing.
    for (const XField& f : table) {
        const auto it = dictionary.find(f.name);
        // With a null model, assign converts the value but stores nothing.
        if (it != dictionary.end() && !it->is_null() && !f.assign(*it, nullptr)) return false;
    }
    for (const XField& f : table) {
        const auto it = dictionary.find(f.name);
        if (it != dictionary.end() && !it->is_null()) f.assign(*it, this);
    }
    return true;
}

void XObject::initWithDictionary(const nlohmann::json& dictionary) {
    fillFromDictionary(dictionary);
    updateWithDictionary(dictionary);
}

namespace {
// The mutex needs no run-time construction and the map is made on first use, so static
// initialisers elsewhere can register classes. Call registry() only with this mutex held.
std::mutex registryMutex;
std::map<std::string, XObjectFactory>& registry() {
    static auto& classes = *new std::map<std::string, XObjectFactory>();
    return classes;
}
}  // namespace

void XObject::registerClass(const std::string& name, XObjectFactory factory) {
    std::lock_guard lock(registryMutex);
    // Registering a name again replaces its earlier factory.
    registry()[name] = std::move(factory);
}

XObjectFactory XObject::classFromString(const std::string& name) {
    std::lock_guard lock(registryMutex);
    const auto it = registry().find(name);
    // The caller gets a copy, usable after the lock is released. Test it before calling: an
    // unknown name gives an empty std::function, which throws when called.
    return it == registry().end() ? XObjectFactory{} : it->second;
}

XObjectFactory XObject::swiftClassFromString(std::string_view name) {
    return classFromString(swiftClassName(sys::Bundle::main().name(), name));
}

std::string XObject::swiftClassName(std::string_view bundleName, std::string_view name) {
    // Bundle "App" and name "Thing" give "_TtC3App5Thing".
    return "_TtC" + std::to_string(ui::textLength(bundleName)) + std::string(bundleName) +
           std::to_string(ui::textLength(name)) + std::string(name);
}
