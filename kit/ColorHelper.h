#pragma once
// Colours from hexadecimal values and texts.
#include <optional>
#include <string>

#include "platform/ui/Color.h"

// The same colour as XColorWithHex.
ui::Color colorWithHex(int hex);
// Reads one hexadecimal number from the start of the text: leading white
// space is skipped, then an optional "0x"/"0X", then hex digits up to the
// first other character. Absent text, or text with no number there (one that
// starts with "#" too), gives 0 (opaque black).
ui::Color colorWithHexString(const std::optional<std::string>& text);
