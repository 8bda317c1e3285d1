#pragma once
#include <string>
#include <string_view>

// Percent escapes replaced (UTF-8), or the text unchanged when they do not
// decode.
std::string stringByReplacingPercentEscapesOnce(std::string_view s);
// The text decoded once and then escaped for use as a URL: every byte outside
// the characters a URL may hold (letters, digits, "-_.~" and the reserved
// ":/?#[]@!$&'()*+,;=") becomes "%XX". Applying it twice gives the same text.
std::string stringByAddingPercentEscapesOnce(std::string_view s);
