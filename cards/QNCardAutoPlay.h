#pragma once
// Plays the card screen on top of the navigator to the end of its mission
// as a learner would: listens, records each speaking card for as long as its
// recording lasts, waits for the grade and moves on, until the mission's
// end popover shows. The headless app uses it when it is given recordings.
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/Clock.h"

class QNCardViewController;

class QNCardAutoPlay {
public:
    // The card screen shown on top, if any.
    static std::shared_ptr<QNCardViewController> topCardScreen();
    // Plays it; recordings are the WAV files the microphone hears in turn
    // (their lengths set how long each answer is recorded). True when the
    // end popover is shown within the limit of app time.
    static bool playToEnd(const std::vector<std::string>& recordings, sys::Duration limit);
    // Seconds of sound in a 16 kHz mono 16-bit WAV file (0 when unreadable).
    static double wavSeconds(const std::string& path);
};
