#pragma once
// The phonetic symbol of every model phone but silence, as the folder's
// "scoremodel/phonetic.editor.map" lists them for texts that bring their
// own transcription.
#include <array>
#include <string_view>
#include <utility>

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 43> kPhoneSymbols = {{
    {"aa", "ɑ"}, {"ae", "æ"}, {"ah", "ʌ"}, {"ao", "ɔ"}, {"aw", "aʊ"}, {"ax", "ə"}, {"ay", "aɪ"},
    {"b", "b"},  {"ch", "tʃ"}, {"d", "d"}, {"dh", "ð"}, {"ea", "eə"}, {"eh", "e"}, {"er", "ɜ"},
    {"ey", "eɪ"}, {"f", "f"}, {"g", "g"}, {"hh", "h"}, {"ia", "ɪə"}, {"ih", "ɪ"}, {"iy", "i"},
    {"jh", "dʒ"}, {"k", "k"}, {"l", "l"}, {"m", "m"}, {"n", "n"}, {"ng", "ŋ"}, {"oh", "ɒ"},
    {"ow", "əʊ"}, {"oy", "ɔɪ"}, {"p", "p"}, {"r", "r"}, {"s", "s"}, {"sh", "ʃ"}, {"t", "t"},
    {"th", "θ"}, {"uh", "ʊ"}, {"uw", "u"}, {"v", "v"}, {"w", "w"}, {"y", "j"}, {"z", "z"},
    {"zh", "ʒ"}}};
