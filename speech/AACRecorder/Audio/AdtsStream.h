#pragma once
// Reading a plain sequence of ADTS frames (the community recording's file
// format): each frame's header, checked to chain from one frame to the next
// through the whole stream.
#include <cstdint>
#include <optional>
#include <vector>

struct AdtsHeader {
    int profile = 0;      // audio object type - 1 (1 = low complexity)
    int sampleRate = 0;   // the rate the header names (the core rate)
    int channels = 0;
    int frameLength = 0;  // header included
    int rawBlocks = 1;    // raw data blocks in the frame, 1024 samples each
};

// The headers of every frame when bytes are exactly a chain of ADTS frames;
// nullopt when a sync word is missing, a header is invalid or the last frame
// is cut short. Empty bytes give an empty chain.
std::optional<std::vector<AdtsHeader>> parseAdtsFrames(const std::vector<std::uint8_t>& bytes);
// Playing time of the frames in seconds, at the rate their headers name.
double adtsDuration(const std::vector<AdtsHeader>& frames);
