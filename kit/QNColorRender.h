#pragma once
// The card colour palette of the pronunciation screens: four palettes of
// three colours (greens, blues, teals, corals), handed out in turn or by
// number.
#include <cstdint>
#include <vector>

#include "platform/ui/Color.h"

class QNColorRender {
public:
    QNColorRender();
    // The one shared palette, made on first use.
    static QNColorRender& sharedInstance();

    std::vector<std::vector<ui::Color>> colorArray;
    int64_t index = -1;

    // Advances the index ((index + 1) % 4) and answers that palette.
    const std::vector<ui::Color>& getCardColors();
    // The next getCardColors answers palette n % 4.
    void setIndex(int64_t n);
    // Palette n % 4, leaving the index alone. A negative n counts back from
    // the last palette (-1 is the corals).
    const std::vector<ui::Color>& getCardColorsByNum(int64_t n) const;

    // Puts the shared palette back to its first state (tests).
    static void resetForTesting();

private:
    const std::vector<ui::Color>& palette(int64_t i) const;
};
