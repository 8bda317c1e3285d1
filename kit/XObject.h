#pragma once
// The base of the app's model records. A model is built from a dictionary
// (parsed JSON or a database row): the fields whose names match keys are
// filled with the conversions below, then the model's updateWithDictionary
// reads whatever else it needs. Building never fails: whatever the
// dictionary holds, the caller gets a model.
//
// C++ cannot list a class's members, so each model declares its fields once,
// in a table (name, member) returned by fields():
//
//   class QNThing : public XObject {
//   public:
//       std::string title;
//       int64_t count = 0;
//       const XFieldTable& fields() const override {
//           static const XFieldTable& table =
//               xextend(XObject::fields(), {xfield("title", &QNThing::title),
//                                           xfield("count", &QNThing::count)});
//           return table;
//       }
//   };
//   auto thing = XObject::objectWithDictionary<QNThing>(json);
//
// Conversions (every field is optional: a missing key or null leaves it
// empty):
//   text fields     <- text as it is; a number as its decimal text (12 -> "12",
//                      true -> "1")
//   integer fields  <- a number (truncated toward zero); text read as a
//                      leading decimal number (0 when there is none)
//   floating fields <- a number; text as for integers
//   bool fields     <- a number (non-zero is true); text starting (after
//                      blanks, sign and zeros) with y, t or a digit 1-9
//   json fields     <- any value as it is
// A dictionary or array given for a text, number or bool field cannot be
// converted: then, and when the argument is not a dictionary at all, no field
// is set and the model stays plain (as freshly made).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/JsonField.h"

class XObject;

enum class XFieldType { Text, OptionalText, Integer, Floating, Bool, Json };

struct XField {
    std::string name;
    XFieldType type;
    // Converts the value to the field's type; false when it cannot. Stores the
    // result into the model when one is given.
    std::function<bool(const nlohmann::json& value, XObject* model)> assign;
};
using XFieldTable = std::vector<XField>;

namespace xobject_detail {
// The conversions above for text and booleans; absent when not convertible.
// Integers and floats are read with sys::looseIntegerValue and
// sys::looseNumberValue (platform/sys/JsonField.h, which says which integer
// rule suits which source).
std::optional<std::string> toText(const nlohmann::json& v);
std::optional<bool> toBool(const nlohmann::json& v);
}  // namespace xobject_detail

// One table row: a field of model class M stored in member.
template <class M, class T>
XField xfield(std::string name, T M::*member) {
    using namespace xobject_detail;
    const auto store = [member](XObject* model, T value) {
        if (model) static_cast<M&>(*model).*member = std::move(value);
    };
    if constexpr (std::is_same_v<T, std::string>) {
        return {std::move(name), XFieldType::Text, [store](const nlohmann::json& v, XObject* m) {
                    auto t = toText(v);
                    if (t) store(m, std::move(*t));
                    return t.has_value();
                }};
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return {std::move(name), XFieldType::OptionalText, [store](const nlohmann::json& v, XObject* m) {
                    auto t = toText(v);
                    if (t) store(m, std::move(t));
                    return t.has_value();
                }};
    } else if constexpr (std::is_same_v<T, bool>) {
        return {std::move(name), XFieldType::Bool, [store](const nlohmann::json& v, XObject* m) {
                    auto b = toBool(v);
                    if (b) store(m, *b);
                    return b.has_value();
                }};
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return {std::move(name), XFieldType::Integer, [store](const nlohmann::json& v, XObject* m) {
                    auto i = sys::looseIntegerValue(v);
                    if (i) store(m, static_cast<T>(*i));
                    return i.has_value();
                }};
    } else if constexpr (std::is_floating_point_v<T>) {
        return {std::move(name), XFieldType::Floating, [store](const nlohmann::json& v, XObject* m) {
                    auto d = sys::looseNumberValue(v);
                    if (d) store(m, static_cast<T>(*d));
                    return d.has_value();
                }};
    } else {
        static_assert(std::is_same_v<T, nlohmann::json>, "field type without a conversion");
        return {std::move(name), XFieldType::Json, [store](const nlohmann::json& v, XObject* m) {
                    store(m, v);
                    return true;
                }};
    }
}

// A base class's table followed by more rows, made once for a class's
// static reference (as above) and kept for the process.
const XFieldTable& xextend(const XFieldTable& base, std::initializer_list<XField> more);

using XObjectFactory = std::function<std::shared_ptr<XObject>()>;

class XObject {
public:
    XObject() = default;
    virtual ~XObject() = default;

    // The field table of the model's class (empty here).
    virtual const XFieldTable& fields() const;

    // Fills the fields from the dictionary when it can (see above), then
    // calls updateWithDictionary with the same argument, in every case.
    // Construction cannot run a subclass's hooks, so models are made through
    // objectWithDictionary, which calls this on the new model.
    virtual void initWithDictionary(const nlohmann::json& dictionary);
    // Hook: reads by hand what the table does not cover. It may be given
    // null or values of any type.
    virtual void updateWithDictionary(const nlohmann::json& /*dictionary*/) {}
    // Hook answering true; the fill is the same whatever it answers.
    virtual bool autoSetValues() const { return true; }
    // Every field is optional: no key is ever required.
    static bool propertyIsOptional(std::string_view /*name*/) { return true; }

    // A new model of class T made from the dictionary.
    template <class T>
    static std::shared_ptr<T> objectWithDictionary(const nlohmann::json& dictionary) {
        auto model = std::make_shared<T>();
        model->initWithDictionary(dictionary);
        return model;
    }

    // One model per element, in order; absent when the argument is not an
    // array. An element that is not a dictionary becomes a plain model. A
    // maker other than objectWithDictionary<T> lets a base class pick the
    // subclass per element.
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> arrayWithDicionaryArray(
        const nlohmann::json& array,
        const std::function<std::shared_ptr<T>(const nlohmann::json&)>& maker = &objectWithDictionary<T>) {
        if (!array.is_array()) return std::nullopt;
        std::vector<std::shared_ptr<T>> out;
        out.reserve(array.size());
        for (const auto& element : array) out.push_back(maker(element));
        return out;
    }

    // Classes looked up by name.
    static void registerClass(const std::string& name, XObjectFactory factory);
    static XObjectFactory classFromString(const std::string& name);
    // The name a compiled-language class of the app is registered under:
    // "_TtC" + length and text of the bundle name + length and text of name.
    static std::string swiftClassName(std::string_view bundleName, std::string_view name);
    // The class registered under swiftClassName of the app bundle's name
    // ("CFBundleName") and the name; empty when there is none.
    static XObjectFactory swiftClassFromString(std::string_view name);

protected:
    // The mapper: sets every field whose key is present and not null, or
    // nothing at all when the argument is not a dictionary or one value does
    // not convert. Answers whether it filled.
    bool fillFromDictionary(const nlohmann::json& dictionary);
};
