#pragma once
// Form bodies: URL-encoded ("k=v&k2=v2") and multipart with the app's fixed
// boundary. Dictionaries are lists of entries so that the body's order is the
// caller's order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/Image.h"

// The boundary of every multipart body.
inline constexpr std::string_view kMultipartBoundary = "0722pie7k6j8e4kz1h83ld8p1wza5xGM6SB16JL98JG";

// A multipart value: text, raw bytes (sent as a file part of type
// "Multipart/alternative") or an image (sent as its PNG, "image/png").
using FormValue = std::variant<std::string, std::vector<uint8_t>, std::shared_ptr<ui::Image>>;
using FormDictionary = std::vector<std::pair<std::string, FormValue>>;
using FormTextDictionary = std::vector<std::pair<std::string, std::string>>;

// Appends the text's bytes.
void appendDataString(std::vector<uint8_t>& data, std::string_view text);

// key=value pairs, both percent-encoded (sys::formEncode), joined with "&"; empty for no
// entries.
std::vector<uint8_t> dataRFC1738WithDictionary(const FormTextDictionary& dictionary);

// The preamble line "Content-Type: multipart/form-data; boundary=B", then
// one part per text entry, then one file part (file name "file") per data or
// image entry, then the closing boundary.
std::vector<uint8_t> dataRFC2045WithDictionary(const FormDictionary& dictionary);
