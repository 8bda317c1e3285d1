/*
 * Computes the guide's picture values from offset, width and height alone, keeping no state, so
 * scrolling back retraces the same motion.
 */
#include "app/QNFirstGuideMotion.h"

#include <algorithm>

QNFirstGuideMotion QNFirstGuideMotion::at(float x, float w) {
    QNFirstGuideMotion m;
    m.phoneTurn = 0.1f;
    if (w <= 0) return m;
    m.page = int(x / w);
    if (x < 0) return m;
    m.animates = true;
    // Grows from 0.5 at x = 0 to 1 at x = 22.5, where the cloud and icon block below begins to
    // apply.
    const float c = std::min(x / 45 + 0.5f, 1.0f);
    const float d = std::min(x / w, 1.0f);
    const float t = -18 * std::min(x / 18, 1.0f);
    // Shrinks from 8 at x = 0 to 1 at x = w, and stops at 0.
    const float e = std::max(8 - 7 * x / w, 0.0f);
    const float a = std::min((x - w) / 80, 3.0f);
    const float f = (w / 1.4883721f) * 0.5f;
    const float g = std::min(std::max((x - w) / f, 0.0f), 1.0f);
    const float v = std::max(x - w, 0.0f);
    m.phoneScale = c;
    m.phoneDX = d * w;
    m.phoneDY = t;
    m.phoneTurn = c == 0.5f ? 0.1f : 0;
    m.boardScale = x / w < 1 ? 1 - x / w : 0;
    if (c == 1) {
        m.cloudMoves = true;
        m.cloudScale = e;
        // Stays 1 until x is 80 past w, then grows to 3 at 240 past.
        m.iconScale = std::max(a, 1.0f);
        m.iconDX = f * g;
        m.iconDY = -std::min(v, 1.0f);
    }
    m.ringTurns = m.page == 2;
    return m;
}

float QNFirstGuideMotion::dy(float h) {
    if (h <= 480) return 0;
    if (h <= 568) return h / 14.2f;
    return h / 7.1f;
}

std::array<float, 3> QNFirstGuideMotion::textTops(float h) {
    if (h <= 480) return {340, 320, 335};
    return {h / 1.4117647f, h / 1.5f, h / 1.4328358f};
}
