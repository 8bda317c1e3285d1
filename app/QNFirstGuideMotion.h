#pragma once
// The first-start guide's animation as pure functions of the pages' width
// and the horizontal scroll offset: every picture's scale, move and turn,
// so the guide view only applies them.
#include <array>

struct QNFirstGuideMotion {
    int page = 0;                  // the page indicator's page
    bool animates = false;         // false for a negative offset: nothing moves
    float phoneScale = 0.5f;       // the phone's scale
    float phoneDX = 0, phoneDY = 0;  // its move within that scale
    float phoneTurn = 0;           // radians; 0.1 only at rest on page 1
    float boardScale = 1;          // blackboard and mascot
    bool cloudMoves = false;       // the cloud and the app icon follow from x >= 22.5
    float cloudScale = 8;
    float iconScale = 1, iconDX = 0, iconDY = 0;
    bool ringTurns = false;        // page 3: the ring and stars show and turn

    // The values at offset x for pages of width w.
    static QNFirstGuideMotion at(float x, float w);
    // The vertical shift of the pictures for a screen height.
    static float dy(float height);
    // The three texts' tops for a screen height.
    static std::array<float, 3> textTops(float height);
};
