#pragma once
#include <optional>
#include <string>
#include <string_view>

// False for an absent or empty needle (even in an empty text); otherwise
// whether s contains it.
bool hasSubstring(std::string_view s, const std::optional<std::string>& needle);
// The text after the first occurrence of needle when hasSubstring holds.
std::optional<std::string> substringAfterSubstring(std::string_view s, const std::optional<std::string>& needle);
// Equal ignoring letter case and character width (full-width ASCII forms
// match their ASCII letters); false for an absent other text.
bool isEqualToStringIgnoringCase(std::string_view s, const std::optional<std::string>& other);
