/*
 * Runs the recording queue, the level meter and the audio session on virtual time, with sample
 * data in place of a real microphone. A test installs its microphone before it opens a queue,
 * because a source that can't supply the format makes open fail. It then starts the queue and
 * moves the clock by advance or pumpUntil. Buffers reach the callback on another thread, so tests
 * that only advance wait in real time, through eventually, before they compare anything. Sink
 * gathers bytes, sample times and thread facts for those comparisons.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/AudioInput.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "tests/support/AppHome.h"
#include "tests/support/AudioFiles.h"

using namespace std::chrono_literals;
using testsupport::AppTest;

namespace {

// Real-time bounded wait for something another thread does.
template <class Pred>
bool eventually(Pred pred) {
    // The limit is measured on the real clock, since virtual time stands still unless a test moves
    // it. A failing condition costs 20 s, a passing one ends the wait at once.
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Sample i holds i - 32768 and repeats only after 65536 samples, so within these recordings a
// lost, doubled or swapped buffer shows up as a byte difference.
std::vector<std::int16_t> ramp(std::size_t n) {
    std::vector<std::int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::int16_t(int(i % 65536) - 32768);
    return v;
}

std::vector<std::uint8_t> bytesOf(const std::vector<std::int16_t>& s) {
    std::vector<std::uint8_t> b;
    for (auto v : s) {
        // Low byte first, the order the queue delivers. The cast to unsigned keeps the shift free
        // of sign bits: -32768 is 0x8000 and becomes 00 80.
        b.push_back(std::uint8_t(std::uint16_t(v) & 0xFF));
        b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    }
    return b;
}

// Collects what the queue delivers, from the queue's thread.
struct Sink {
    // Guards bytes and sampleTimes while the queue's thread appends. The two atomics can be read
    // without it.
    std::mutex m;
    std::vector<std::uint8_t> bytes;
    std::vector<double> sampleTimes;
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
    sys::AudioInput::Callback callback() {
        // The callback keeps a pointer to this sink, so the sink must outlive the queue. Tests
        // declare it before the input, which is therefore destroyed first.
        return [this](const sys::AudioInputBuffer& b) {
            if (sys::isMainThread()) onMainThread = true;
            std::lock_guard lk(m);
            bytes.insert(bytes.end(), b.data, b.data + b.byteSize);
            sampleTimes.push_back(b.sampleTime);
            // Counted last, so a test that has seen n calls also finds the bytes of n buffers.
            ++calls;
        };
    }
    std::vector<std::uint8_t> received() {
        std::lock_guard lk(m);
        return bytes;
    }
};

class AudioInputTest : public AppTest {};

}  // namespace

TEST_F(AudioInputTest, DeliversBuffersAsVirtualTimePassesThenTheShortLastOne) {
    const auto samples = ramp(16000 + 100);  // 1 s and 100 samples
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(samples));
    Sink sink;
    // 1024 bytes are 512 mono samples of 16 bits, which at 16000 Hz last 32 ms.
    auto input = sys::AudioInput::open({16000, 1}, 1024, sink.callback());
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->start());
    EXPECT_FALSE(input->start());

    // One millisecond short of the first buffer. The partial time must carry over into the next
    // step for three buffers to come out.
    advance(31ms);
    advance(65ms);  // 96 ms: three buffers of 32 ms are due
    ASSERT_TRUE(eventually([&] { return input->buffersDelivered() == 3; }));
    auto all = bytesOf(samples);
    EXPECT_EQ(sink.received(), std::vector<std::uint8_t>(all.begin(), all.begin() + 3 * 1024));
    EXPECT_FALSE(sink.onMainThread);

    // A pump on the virtual clock walks through the remaining buffers.
    const auto before = sys::Clock::steady();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return input->ended(); }, 5s));
    // The last buffer holds only 228 samples but falls due when a full one would: 32 × 32 ms =
    // 1.024 s after the start, of which 96 ms had already passed.
    EXPECT_NEAR(sys::toSeconds(sys::Clock::steady() - before), 1.024 - 0.096, 0.001);
    EXPECT_EQ(sink.received(), all);  // 31 full buffers and one of 200 bytes
    EXPECT_EQ(sink.calls, 32);
    // Sample times count frames from the start of the recording, so the 32nd buffer begins at
    // frame 15872.
    EXPECT_EQ(sink.sampleTimes.back(), 31 * 512);
    EXPECT_FALSE(input->isRunning());
    // A queue whose microphone has run out can't be started again, unlike one that was stopped.
    EXPECT_FALSE(input->start());
}

TEST_F(AudioInputTest, StopIsSynchronousAndStartGoesOn) {
    Sink sink;
    auto input = sys::AudioInput::open({16000, 1}, 1024, sink.callback());  // silence
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->start());
    advance(320ms);
    ASSERT_TRUE(eventually([&] { return sink.calls == 10; }));
    input->stop();
    EXPECT_FALSE(input->isRunning());
    // Enough time for over 300 buffers. One delivered after stop returned would raise the count
    // above 10.
    advance(10s);
    testsupport::pumpIdle();
    EXPECT_EQ(sink.calls, 10);
    EXPECT_EQ(input->levels()[0].averageDb, sys::kSilenceDb);

    ASSERT_TRUE(input->start());
    // Time spent stopped is not made up: 64 ms add two buffers to the ten, and the 10 s before add
    // none.
    advance(64ms);
    EXPECT_TRUE(eventually([&] { return sink.calls == 12; }));
    input.reset();  // stops too
    EXPECT_EQ(sink.calls, 12);
}

TEST_F(AudioInputTest, CallbackMayStopItsOwnQueue) {
    std::unique_ptr<sys::AudioInput> input;
    std::atomic<int> calls{0};
    // The lambda reaches the queue through the variable input, which is assigned before start and
    // so before a callback can use it. A buffer of 320 bytes lasts 10 ms, so 100 would fall due in
    // the first second without the stop.
    input = sys::AudioInput::open({16000, 1}, 320, [&](const sys::AudioInputBuffer&) {
        ++calls;
        input->stop();
    });
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->start());
    advance(1s);
    // Both conditions are needed, because the count rises before the callback gets to stop.
    ASSERT_TRUE(eventually([&] { return !input->isRunning() && calls == 1; }));
    advance(1s);
    // Destroyed by hand while calls is alive: calls is declared after input, so at the end of the
    // scope it would go first.
    input.reset();
    EXPECT_EQ(calls, 1);
}

TEST_F(AudioInputTest, LevelsPerChannelInDecibels) {
    // Left: a square wave at half scale; right: silence.
    std::vector<std::int16_t> s;
    for (int i = 0; i < 1000; ++i) {
        s.push_back(i % 2 ? 16384 : -16384);
        s.push_back(0);
    }
    auto bytes = bytesOf(s);
    auto lv = sys::measureLevels(bytes.data(), bytes.size(), 2);
    ASSERT_EQ(lv.size(), 2u);
    // Decibels are relative to 32767, so half scale is about -6.02. A square wave has the same
    // magnitude at each sample, which makes average and peak equal.
    EXPECT_NEAR(lv[0].averageDb, 20 * std::log10(16384.0 / 32767), 1e-9);
    EXPECT_NEAR(lv[0].peakDb, lv[0].averageDb, 1e-9);
    EXPECT_EQ(lv[1].averageDb, sys::kSilenceDb);
    // Even without data there is one entry per channel, at the silence floor, so indexing the
    // result is valid.
    EXPECT_EQ(sys::measureLevels(bytes.data(), 0, 1)[0].peakDb, sys::kSilenceDb);

    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(s));
    // 4000 bytes are exactly the 1000 stereo frames, so a single buffer carries the whole
    // recording and its levels can be compared with lv.
    auto input = sys::AudioInput::open({16000, 2}, 4000, [](const sys::AudioInputBuffer&) {});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->levels()[0].averageDb, sys::kSilenceDb);
    ASSERT_TRUE(input->start());
    advance(1s);
    ASSERT_TRUE(eventually([&] { return input->ended(); }));
    EXPECT_NEAR(input->levels()[0].averageDb, lv[0].averageDb, 1e-9);
}

TEST_F(AudioInputTest, WavMicrophoneAndRefusals) {
    const std::string path = sys::joinPath(sys::temporaryDirectory(), "mic.wav");
    ASSERT_TRUE(testsupport::writeBytes(path, testsupport::silentWav(0.5, 16000, 1)));
    sys::AudioInput::setMicrophone(sys::microphoneFromWav(path));
    auto noop = [](const sys::AudioInputBuffer&) {};
    // Not the file's format, or no file: no microphone for it.
    EXPECT_FALSE(sys::AudioInput::open({44100, 1}, 1024, noop));
    EXPECT_FALSE(sys::AudioInput::open({16000, 2}, 1024, noop));
    // A missing file is not reported here; it surfaces when open asks for the microphone.
    sys::AudioInput::setMicrophone(sys::microphoneFromWav(path + ".none"));
    EXPECT_FALSE(sys::AudioInput::open({16000, 1}, 1024, noop));
    sys::AudioInput::setMicrophone(sys::microphoneFromWav(path));
    EXPECT_FALSE(sys::AudioInput::open({16000, 1}, 1, noop));  // less than a frame

    Sink sink;
    auto input = sys::AudioInput::open({16000, 1}, 1024, sink.callback());
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->start());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return input->ended(); }, 5s)) << input->buffersDelivered() << " " << sink.received().size();
    // Half a second is 8000 samples of two bytes: 15 full buffers and a last one of 640 bytes.
    EXPECT_EQ(sink.received().size(), 16000u);

    sys::AudioInput::failNextOpenForTesting();
    EXPECT_FALSE(sys::AudioInput::open({16000, 1}, 1024, noop));
    auto again = sys::AudioInput::open({16000, 1}, 1024, noop);
    ASSERT_TRUE(again);
    // The failure is used up by one call and leaves the queue able to start, as the second attempt
    // shows.
    sys::AudioInput::failNextStartForTesting();
    EXPECT_FALSE(again->start());
    EXPECT_TRUE(again->start());
}

TEST_F(AudioInputTest, SessionStateRouteAndFailures) {
    auto& s = sys::AudioSession::shared();
    EXPECT_EQ(s.category(), sys::AudioCategory::kSoloAmbient);
    EXPECT_FALSE(s.isActive());
    // The session's setters return an error or nothing, so EXPECT_FALSE here means that the change
    // succeeded.
    EXPECT_FALSE(s.setCategory(sys::AudioCategory::kPlayAndRecord, sys::kAudioOptionDefaultToSpeaker));
    EXPECT_EQ(s.categoryOptions(), unsigned(sys::kAudioOptionDefaultToSpeaker));
    EXPECT_EQ(s.currentRouteOutputs(), std::vector<std::string>{sys::AudioPort::kSpeaker});
    // Leaving the options out clears the earlier speaker option, and the route falls back to the
    // receiver.
    EXPECT_FALSE(s.setCategory(sys::AudioCategory::kPlayAndRecord));
    EXPECT_EQ(s.currentRouteOutputs(), std::vector<std::string>{sys::AudioPort::kReceiver});
    EXPECT_FALSE(s.overrideOutputToSpeaker(true));
    EXPECT_EQ(s.currentRouteOutputs(), std::vector<std::string>{sys::AudioPort::kSpeaker});
    // A route set for testing wins over the speaker override, which is still on.
    s.setRouteForTesting({sys::AudioPort::kHeadsetMic});
    EXPECT_EQ(s.currentRouteOutputs(), std::vector<std::string>{sys::AudioPort::kHeadsetMic});

    s.failNextChangeForTesting();
    // A refused change returns the error and leaves the mode as it was.
    auto err = s.setMode("VoiceChat");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->domain, sys::kAudioSessionErrorDomain);
    EXPECT_EQ(s.mode(), sys::kAudioModeDefault);
    EXPECT_FALSE(s.setMode("VoiceChat"));
    EXPECT_EQ(s.mode(), "VoiceChat");

    EXPECT_FALSE(s.setActive(true));
    EXPECT_FALSE(s.setActive(false, true));
    EXPECT_FALSE(s.setActive(false, true));  // already inactive: nobody to tell
    EXPECT_EQ(s.deactivationsNotifyingOthers(), 1);
}

TEST_F(AudioInputTest, RecordPermissionAnswersOffTheMainThread) {
    auto& s = sys::AudioSession::shared();
    std::atomic<int> granted{0}, refused{0};
    std::atomic<bool> onMain{false};
    auto reply = [&](bool ok) {
        if (sys::isMainThread()) onMain = true;
        ++(ok ? granted : refused);
    };
    s.requestRecordPermission(reply);
    s.requestRecordPermission(reply);
    EXPECT_EQ(s.permissionRequests(), 2);
    // Lets background work finish first, so that an early reply could not slip in after the zero
    // check.
    EXPECT_TRUE(sys::waitForBackgroundIdle(5s));
    EXPECT_EQ(granted + refused, 0);  // the user has not answered yet

    // A single answer releases both waiting requests. Once the state is decided, a later request
    // is answered without another change.
    s.setRecordPermissionForTesting(sys::RecordPermission::Granted);
    EXPECT_TRUE(eventually([&] { return granted == 2; }));
    s.setRecordPermissionForTesting(sys::RecordPermission::Denied);
    s.requestRecordPermission(reply);
    EXPECT_TRUE(eventually([&] { return refused == 1; }));
    // Conclusive only after the waits above, since each reply notes its thread before it raises a
    // count.
    EXPECT_FALSE(onMain);
    EXPECT_EQ(s.recordPermission(), sys::RecordPermission::Denied);
}
