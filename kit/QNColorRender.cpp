/*
 * Hands out card palettes by way of a running index. getCardColors steps it before reading,
 * setIndex places it one step short of the wanted palette, and getCardColorsByNum reads without
 * moving it.
 */
#include "kit/QNColorRender.h"

#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/sys/Shared.h"

QNColorRender::QNColorRender()
    : colorArray{{XColorWithHex(palette::kBrandGreen), XColorWithHex(0x73DB25), XColorWithHex(0x7AE22E)},
                 {XColorWithHex(0x789DFF), XColorWithHex(0x86AAFF), XColorWithHex(palette::kGuideBlue)},
                 {XColorWithHex(0x02CE99), XColorWithHex(0x5BD5AB), XColorWithHex(0x86E6CA)},
                 {XColorWithHex(0xF8725E), XColorWithHex(0xF97F6A), XColorWithHex(0xFF8D77)}} {}

QNColorRender& QNColorRender::sharedInstance() {
    static sys::Shared<QNColorRender> palette("QNColorRender", [](QNColorRender&) { resetForTesting(); });
    return *palette;
}

void QNColorRender::resetForTesting() { sharedInstance().index = -1; }

const std::vector<ui::Color>& QNColorRender::palette(int64_t i) const {
    const int64_t n = static_cast<int64_t>(colorArray.size());
    // A C++ remainder keeps the sign of the dividend, so n is added before the second one: -1
    // gives (-1 + 4) % 4 = 3.
    return colorArray[static_cast<std::size_t>(((i % n) + n) % n)];
}

const std::vector<ui::Color>& QNColorRender::getCardColors() {
    index = (index + 1) % 4;
    return palette(index);
}

// One less than asked, since getCardColors advances first: 3 stores 2, 0 stores -1.
void QNColorRender::setIndex(int64_t n) { index = (n - 1) % 4; }

const std::vector<ui::Color>& QNColorRender::getCardColorsByNum(int64_t n) const { return palette(n % 4); }
