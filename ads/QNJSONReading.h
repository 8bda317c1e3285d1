#pragma once
// JSON reading for the ad kit: parse, and optionally drop every null value
// at every depth of the result.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/sys/Error.h"

// The parsed object or array, or nothing for text that does not parse or
// holds another value at its top. Nulls are
// removed only when clearNullObjects is set and error is null; a caller that
// asks for the error gets the nulls in place.
std::optional<nlohmann::json> qn_JSONObjectWithData(std::string_view data, bool clearNullObjects,
                                                    sys::Error* error = nullptr);
// Removes null members of objects and null elements of arrays, recursively.
void qn_removeNullsRecursively(nlohmann::json& value);
