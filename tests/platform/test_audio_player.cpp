/*
 * Checks the durations read from WAV and MP3 headers, then a player that reports its end as the
 * virtual clock moves. The parser tests work on bytes built in memory, while the player test
 * writes a file first, because create takes a path. One handler counts the finishes throughout, so
 * a stray report after a stop or a stall would show in ends.
 */
#include <gtest/gtest.h>

#include "platform/sys/AudioPlayer.h"
#include "platform/sys/Sandbox.h"
#include "tests/support/AppHome.h"
#include "tests/support/AudioFiles.h"

using namespace testsupport;

TEST(AudioInfoTest, DurationsFromHeaders) {
    auto wav = sys::parseAudioInfo(silentWav(1.5, 8000, 2));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, sys::AudioInfo::Format::Wav);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_NEAR(wav->duration, 1.5, 1e-9);

    // An MPEG-1 Layer III frame holds 1152 samples, about 26.1 ms at 44100 Hz, so 40 frames last
    // about 1.045 s.
    const double frameSeconds = 1152.0 / 44100;
    struct Case { bool xing, id3; };
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        auto mp3 = sys::parseAudioInfo(mp3Frames(40, c.xing, c.id3));
        ASSERT_TRUE(mp3) << c.xing << c.id3;
        EXPECT_EQ(mp3->format, sys::AudioInfo::Format::Mp3);
        EXPECT_EQ(mp3->sampleRate, 44100);
        EXPECT_NEAR(mp3->duration, 40 * frameSeconds, 1e-6) << c.xing << c.id3;
    }
    // The Xing count wins over the frames actually present.
    auto summary = mp3Frames(3, true);
    // The count is stored with its highest byte first, so 100 goes into the last of the four bytes
    // and the others are zero.
    summary[44 + 3] = 100;  // the header now names 100 frames
    summary[44 + 0] = summary[44 + 1] = summary[44 + 2] = 0;
    EXPECT_NEAR(sys::parseAudioInfo(summary)->duration, 100 * frameSeconds, 1e-6);
}

TEST(AudioInfoTest, NotAudio) {
    EXPECT_FALSE(sys::parseAudioInfo({}));
    std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(sys::parseAudioInfo(text));
    auto wav = silentWav(1);
    wav.resize(20);  // header cut before fmt is complete
    EXPECT_FALSE(sys::parseAudioInfo(wav));
    // A data chunk longer than the file plays what is there.
    auto cut = silentWav(2, 8000, 1);
    // Removes 4000 samples of 16 bits, half a second at 8000 Hz.
    cut.resize(cut.size() - 8000);
    EXPECT_NEAR(sys::parseAudioInfo(cut)->duration, 1.5, 1e-9);
}

class AudioPlayerTest : public AppTest {};

TEST_F(AudioPlayerTest, ReportsTheEndOnTheClockAndStopsSilently) {
    std::string path = sys::joinPath(sys::temporaryDirectory(), "a.wav");
    ASSERT_TRUE(writeBytes(path, silentWav(2)));
    EXPECT_FALSE(sys::AudioPlayer::create(sys::joinPath(sys::temporaryDirectory(), "none.wav")));
    auto player = sys::AudioPlayer::create(path);
    ASSERT_TRUE(player);
    int ends = 0;
    player->setFinishHandler([&](bool ok) {
        EXPECT_TRUE(sys::isMainThread());
        EXPECT_TRUE(ok);
        ++ends;
    });
    ASSERT_TRUE(player->play());
    EXPECT_FALSE(player->play());
    advanceSeconds(1.9);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(player->isPlaying());
    advanceSeconds(0.2);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player->isPlaying());

    // A finished player can play again. Stopping it drops the pending end, so the handler stays
    // silent.
    ASSERT_TRUE(player->play());
    player->stop();
    advanceSeconds(5);
    EXPECT_EQ(ends, 1);

    sys::AudioPlayer::refuseNextPlayForTesting();
    EXPECT_FALSE(player->play());
    // A stalled play is accepted but ceases by itself, without a finish report.
    sys::AudioPlayer::stallNextPlayForTesting();
    EXPECT_TRUE(player->play());
    advanceSeconds(1.5);
    EXPECT_FALSE(player->isPlaying());
    advanceSeconds(5);
    EXPECT_EQ(ends, 1);
}
