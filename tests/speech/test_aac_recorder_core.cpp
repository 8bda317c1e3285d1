// The recorder core: capture buffers through the enhancer and encoder into
// a file of ADTS frames, and its start and finish rules.
#include <gtest/gtest.h>

#include "platform/sys/Sandbox.h"
#include "speech/AACRecorder/Audio/AudioEncoder/AACPlusEncoder.h"
#include "speech/AACRecorder/Audio/AudioRecorder/AQRecorder/AQRecorder.h"
#include "tests/speech/AacRecorderFixture.h"
#include "tests/speech/AdtsFrames.h"
#include "tests/support/AudioFiles.h"

namespace {

class AQRecorderTest : public AacRecorderTest {
protected:
    std::string path() const { return sys::temporaryDirectory() + "/core.aac"; }
};

}  // namespace

TEST_F(AQRecorderTest, FirstHalfSecondBufferGivesTenFramesAndCarriesTheRest) {
    ASSERT_TRUE(testsupport::writeBytes(path(), std::vector<std::uint8_t>(5000, 0x55)));  // replaced
    AQRecorder core;
    ASSERT_TRUE(core.BeginRecord(path(), AQRecordType_AAC));
    EXPECT_TRUE(core.IsRunning());
    EXPECT_EQ(AQRecorder::ComputeBufferByteSize(core.GetRecordFormat(), 0.5f), 44100);
    EXPECT_TRUE(sys::AudioSession::shared().isActive());

    // An empty delivery changes nothing.
    const std::vector<std::uint8_t> silence(44100, 0);
    AQRecorder::HandleInputBuffer(&core, {silence.data(), silence.size(), 0, 0});
    EXPECT_EQ(core.GetSpeechEnhancer()->engine().remainSize(), 0u);

    const auto handled = core.BuffersHandled();
    advanceSeconds(0.5);
    ASSERT_TRUE(eventually([&] { return core.BuffersHandled() > handled; }));
    // 42 enhancer frames: 21504 samples, 43008 bytes = 10 encoder frames + 2048 bytes.
    EXPECT_EQ(core.GetSpeechEnhancer()->engine().remainSize(), 546u);
    auto* encoder = dynamic_cast<AACPlusEncoder*>(core.GetEncoder());
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->pendingBytes(), 2048u);
    EXPECT_LT(core.GetCurrentLevelDB(), 0.0f);  // noise well below full scale

    ASSERT_TRUE(core.FinishRecord());
    EXPECT_FALSE(core.IsRunning());
    EXPECT_FALSE(sys::AudioSession::shared().isActive());
    EXPECT_EQ(sys::AudioSession::shared().deactivationsNotifyingOthers(), 1);
    EXPECT_EQ(core.GetCurrentLevelDB(), 0.0f);
    // Pure ADTS, and the half second is all there once the finish has
    // drained the enhancer and the encoder.
    const std::vector<AdtsHeader> frames = parseAdts(fileBytes(path()));
    EXPECT_GE(adtsDuration(frames), 0.5);
    EXPECT_LT(adtsDuration(frames), 0.7);

    EXPECT_FALSE(core.FinishRecord());  // nothing running: no change
    EXPECT_EQ(sys::AudioSession::shared().deactivationsNotifyingOthers(), 1);
}

TEST_F(AQRecorderTest, FailedStarts) {
    AQRecorder core;
    EXPECT_FALSE(core.BeginRecord(path(), AQRecordType_AMR));  // no encoder for it

    sys::AudioInput::failNextOpenForTesting();
    EXPECT_FALSE(core.BeginRecord(path(), AQRecordType_AAC));
    EXPECT_FALSE(core.IsRunning());

    // A queue that does not start stays running, so the front's next tap
    // finishes it rather than starting anew.
    sys::AudioInput::failNextStartForTesting();
    EXPECT_FALSE(core.BeginRecord(path(), AQRecordType_AAC));
    EXPECT_TRUE(core.IsRunning());
    EXPECT_FALSE(core.BeginRecord(path(), AQRecordType_AAC));
    EXPECT_TRUE(core.FinishRecord());
    EXPECT_FALSE(core.IsRunning());

    EXPECT_FALSE(core.BeginRecord(sys::temporaryDirectory() + "/missing/dir/x.aac", AQRecordType_AAC));
    EXPECT_FALSE(core.IsRunning());

    ASSERT_TRUE(core.BeginRecord(path(), AQRecordType_AAC));
    EXPECT_FALSE(core.BeginRecord(path(), AQRecordType_AAC));  // already recording
    EXPECT_TRUE(core.FinishRecord());
}

TEST(AQRecorderStatus, StatusTextIsFourCharactersOrANumber) {
    const struct {
        std::int32_t status;
        const char* text;
    } cases[] = {
        {0x666d743f, "'fmt?'"}, {-50, "-50"}, {199999, "199999"}, {-199999, "-199999"},
        {200000, "0x30d40"},    {-1, "-1"},   {static_cast<std::int32_t>(0x80000001u), "0x80000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatAudioStatus(c.status), c.text) << c.status;
}
