#pragma once
// More text helpers: shortening, URL parts, HTML entities and splitting a
// text into a dictionary. Lengths and ranges count UTF-16 units
// (platform/ui/TextUnits.h).
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The text itself when its length is at most maxLength or at most 3;
// otherwise its first maxLength - 3 characters and "...".
std::string stringWithMaxLength(std::string_view s, std::size_t maxLength);
// The text before its last "?", or all of it when there is none.
std::string urlWithoutParameters(std::string_view s);
// The characters before the range, then replacement, then those after it.
std::string stringByReplacingRange(std::string_view s, std::size_t location, std::size_t length,
                                   std::string_view replacement);
// White space and newlines removed from both ends.
std::string trimmedString(std::string_view s);

// & > < " ' to &amp; &gt; &lt; &quot; &apos; (in that order).
std::string htmlEncodedString(std::string_view s);
// &amp; first, then &gt; &lt; &quot; &apos;, so "&amp;lt;" becomes "<".
std::string htmlDecodedString(std::string_view s);

// Split at every outer glue, each piece at every inner glue; a piece of
// exactly two parts adds first -> second (a later one wins), others are
// skipped.
nlohmann::json explodeToDictionaryInnerGlue(std::string_view s, std::string_view inner, std::string_view outer);
// The same, then each value percent-decoded (in compatible mode "+" first
// becomes "%20"; a value that does not decode to non-empty text stays as it
// was) and each key lower-cased.
nlohmann::json explodeToDictionaryInnerGlueUTF8Decode(std::string_view s, std::string_view inner,
                                                      std::string_view outer, bool isCompatibleMode);

// The first of the objects that is a string; absent when none is.
std::optional<std::string> firstNonNsNullStringWithString(std::initializer_list<nlohmann::json> objects);
