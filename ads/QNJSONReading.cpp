/*
 * Parses JSON text and can strip null members and elements at every depth.
 */
#include "ads/QNJSONReading.h"
#include "platform/sys/JsonFormat.h"

void qn_removeNullsRecursively(nlohmann::json& value) {
    if (value.is_object()) {
        // erase returns the next iterator, so the loop steps forward only when it keeps a member.
        for (auto it = value.begin(); it != value.end();)
            it = it->is_null() ? value.erase(it) : std::next(it);
        for (auto& [k, v] : value.items()) qn_removeNullsRecursively(v);
    } else if (value.is_array()) {
        auto& arr = value.get_ref<nlohmann::json::array_t&>();
        std::erase_if(arr, [](const nlohmann::json& e) { return e.is_null(); });
        // Runs after the nulls are gone: {"a":null,"b":[null,1,{"c":null}]} becomes {"b":[1,{}]}.
        // Emptied containers stay, and so does a null at the top.
        for (auto& e : arr) qn_removeNullsRecursively(e);
    }
}

std::optional<nlohmann::json> qn_JSONObjectWithData(std::string_view data, bool clearNullObjects,
                                                    sys::Error* error) {
    auto parsed = sys::parseJsonDocument(data);
    if (parsed.is_discarded()) {
        if (error) *error = sys::Error{"json", 1, "the data is not valid JSON"};
        return std::nullopt;
    }
    if (clearNullObjects && !error) qn_removeNullsRecursively(parsed);
    return parsed;
}
