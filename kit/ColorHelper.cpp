#include "kit/ColorHelper.h"

#include <cstdint>

#include "kit/DataAdditions.h"
#include "kit/XAppearance.h"
#include "platform/ui/TextUnits.h"

ui::Color colorWithHex(int hex) { return XColorWithHex(hex); }

ui::Color colorWithHexString(const std::optional<std::string>& text) {
    if (!text) return colorWithHex(0);
    const std::string& s = *text;
    std::size_t i = 0;
    while (i < s.size()) {
        const ui::TextChar c = ui::decodeCharAt(s, i);
        if (!ui::isWhitespaceOrNewline(c.code)) break;
        i += c.bytes;
    }
    // Only the number scanner's own prefix: a web-style "#RRGGBB" reads as no
    // number, so black.
    if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) i += 2;
    uint64_t value = 0;
    for (; i < s.size() && hexDigitValue(s[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(hexDigitValue(s[i]));
        if (value > UINT32_MAX) value = UINT32_MAX + 1ull;  // saturates like the number scanner
    }
    if (value > UINT32_MAX) value = UINT32_MAX;
    return colorWithHex(static_cast<int>(static_cast<uint32_t>(value)));
}
