#pragma once
// Test shorthands over the ADTS reader.
#include <gtest/gtest.h>

#include <vector>

#include "speech/AACRecorder/Audio/AdtsStream.h"

// Number of frames when bytes are a clean chain of ADTS frames, else -1.
inline int adtsFrameCount(const std::vector<std::uint8_t>& bytes) {
    auto frames = parseAdtsFrames(bytes);
    return frames ? static_cast<int>(frames->size()) : -1;
}

// The frames' headers; fails the test when the chain is broken.
inline std::vector<AdtsHeader> parseAdts(const std::vector<std::uint8_t>& bytes) {
    auto frames = parseAdtsFrames(bytes);
    EXPECT_TRUE(frames.has_value()) << "not a chain of ADTS frames";
    return frames.value_or(std::vector<AdtsHeader>{});
}
