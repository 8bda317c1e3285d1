#include "kit/XObject.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "kit/MutableStringHelper.h"
#include "platform/sys/Bundle.h"
#include "platform/ui/TextUnits.h"

namespace xobject_detail {

namespace {
// The leading decimal number of a text, 0 when there is none.
double leadingNumber(const std::string& s) {
    const char* begin = s.c_str();
    char* end = nullptr;
    const double d = std::strtod(begin, &end);
    return end == begin || !std::isfinite(d) ? 0.0 : d;
}
}  // namespace

std::optional<std::string> toText(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    return decimalText(v);
}

std::optional<int64_t> toInteger(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<int64_t>();
    double d;
    if (v.is_number_float()) d = v.get<double>();
    else if (v.is_string()) d = leadingNumber(v.get<std::string>());
    else return std::nullopt;
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
}

std::optional<double> toFloating(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return leadingNumber(v.get<std::string>());
    return std::nullopt;
}

std::optional<bool> toBool(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i == s.size()) return false;
    const char c = s[i];
    return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
}

}  // namespace xobject_detail

XFieldTable xextend(const XFieldTable& base, std::initializer_list<XField> more) {
    XFieldTable table = base;
    table.insert(table.end(), more.begin(), more.end());
    return table;
}

const XFieldTable& XObject::fields() const {
    static const XFieldTable none;
    return none;
}

bool XObject::fillFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return false;
    const XFieldTable& table = fields();
    // Check every value first so that a refused dictionary sets nothing.
    for (const XField& f : table) {
        const auto it = dictionary.find(f.name);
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
std::mutex registryMutex;
std::map<std::string, XObjectFactory>& registry() {
    static std::map<std::string, XObjectFactory> classes;
    return classes;
}
}  // namespace

void XObject::registerClass(const std::string& name, XObjectFactory factory) {
    std::lock_guard lock(registryMutex);
    registry()[name] = std::move(factory);
}

XObjectFactory XObject::classFromString(const std::string& name) {
    std::lock_guard lock(registryMutex);
    const auto it = registry().find(name);
    return it == registry().end() ? XObjectFactory{} : it->second;
}

XObjectFactory XObject::swiftClassFromString(std::string_view name) {
    return classFromString(swiftClassName(sys::Bundle::main().name(), name));
}

std::string XObject::swiftClassName(std::string_view bundleName, std::string_view name) {
    return "_TtC" + std::to_string(ui::textLength(bundleName)) + std::string(bundleName) +
           std::to_string(ui::textLength(name)) + std::string(name);
}
