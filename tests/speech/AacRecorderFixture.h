#pragma once
// Shared set-up of the community recorder tests: a temporary app home on
// virtual time, a fresh audio session, and a microphone that hears noise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/AudioInput.h"
#include "platform/sys/AudioSession.h"
#include "tests/support/AppHome.h"

class AacRecorderTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        sys::AudioSession::shared().resetForTesting();
        // 5 s of moderate noise at 44.1 kHz.
        std::mt19937 gen(5);
        std::uniform_int_distribution<int> d(-3000, 3000);
        std::vector<std::int16_t> samples(5 * 44100);
        for (auto& s : samples) s = static_cast<std::int16_t>(d(gen));
        sys::AudioInput::setMicrophone(sys::microphoneFromSamples(std::move(samples)));
    }
    void TearDown() override {
        sys::AudioInput::setMicrophone(nullptr);
        sys::AudioSession::shared().resetForTesting();
    }

    // Real-time bounded wait for the input queue's thread.
    template <class Pred>
    static bool eventually(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static std::vector<std::uint8_t> fileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};
