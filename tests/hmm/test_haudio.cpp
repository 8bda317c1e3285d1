// Direct audio input: no device, and a source of samples the caller provides.
#include <gtest/gtest.h>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

// These tests run audio from a sample source through the same feature buffer used for files, then
// check frame counts, values and states. A source is registered globally with SetAudioSource
// before a buffer or device is opened, and SourceReset unregisters it when the test ends. Drain
// then pulls the feature vectors out as a table that can be compared between runs.
const char* kLive =
    "SOURCEKIND = WAVEFORM\nSOURCEFORMAT = HAUDIO\nSOURCERATE = 625.0\nTARGETKIND = MFCC_E_D_A\n"
    "TARGETRATE = 100000.0\nWINDOWSIZE = 250000.0\nENORMALISE = F\n";

using Table = std::vector<std::vector<float>>;

// Copies each 39-value observation into a row. Vectors count from 1, so the range runs from
// element 1 up to, but not including, 40. With untilCleared false the loop ends only when no
// observation is available, which suits a source that is still open.
Table Drain(Toolkit& tk, ParmBuf pb, bool untilCleared = true) {
  ParmBufferInfo info;
  FetchBufferInfo(pb, &info);
  short sw[SMAX] = {1, 39, 0, 0, 0};
  Observation o = MakeObservation(&tk.heap, sw, info.tgtPK, FALSE, FALSE);
  Table t;
  while ((!untilCleared || BufferState(pb) != PB_CLEARED) && NextBufferObservation(pb, &o))
    t.emplace_back(o.streams[1] + 1, o.streams[1] + 40);
  return t;
}

// Clearing in a destructor also covers a failed ASSERT, which returns early and would otherwise
// leave the source registered for the next test.
struct SourceReset {
  ~SourceReset() { SetAudioSource(nullptr); }
};

}  // namespace

TEST(AudioInput, WithoutADeviceEveryOperationReports) {
  Toolkit tk;
  double period = 625;
  EXPECT_EQ(OpenAudioDevice(&tk.heap, &period, 250000, 100000), nullptr);
  testing::internal::CaptureStderr();
  StartAudioInput(nullptr, 0);
  StopAudioInput(nullptr);
  CloseAudioInput(nullptr);
  EXPECT_EQ(FramesInAudio(nullptr), 0);
  EXPECT_EQ(SampsInAudioFrame(nullptr), 0);
  short s[4];
  GetRawAudio(nullptr, 4, s);
  float f[4];
  GetAudio(nullptr, 1, f);
  std::string err = testing::internal::GetCapturedStderr();
  for (const char* op : {"StartAudioInput", "StopAudioInput", "CloseAudioInput", "FramesInAudio", "SampsInAudioFrame",
                         "GetRawAudio", "GetAudio"})
    EXPECT_NE(err.find(std::string(op) + ": null audio device"), std::string::npos) << op;
  EXPECT_NE(err.find("[+6015]"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 1);
}

// One second of samples gives windows of 400 samples moved by 160: (16000 - 400) / 160 + 1,
// rounded down, is 98 frames.
TEST(AudioInput, CallerSourceCodesLikeTheSameFile) {
  SourceReset reset;
  auto x = Synthetic(16000);
  Table fromFile;
  {
    Toolkit tk(
        "SOURCEKIND = WAVEFORM\nSOURCEFORMAT = WAV\nTARGETKIND = MFCC_E_D_A\nTARGETRATE = 100000.0\n"
        "WINDOWSIZE = 250000.0\nENORMALISE = F\n");
    WriteFile(tk.Path("rec.wav"), MakeWav({}, Pcm16(x)));
    ParmBuf pb = OpenBuffer(&tk.heap, tk.Path("rec.wav").c_str(), 50, UNDEFF, -1, -1);
    ASSERT_NE(pb, nullptr);
    fromFile = Drain(tk, pb);
    CloseBuffer(pb);
  }
  Toolkit tk(kLive);
  SetAudioSource(std::make_shared<MemoryAudioSource>(x, 625.0));
  ParmBuf pb = OpenBuffer(&tk.heap, nullptr, 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->state, PB_INIT);
  StartBuffer(pb);
  Table live = Drain(tk, pb);
  EXPECT_EQ(live.size(), 98u);
  EXPECT_EQ(live, fromFile);
  CloseBuffer(pb);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(AudioInput, SamplesArrivingInPieces) {
  SourceReset reset;
  auto x = Synthetic(16000);
  Toolkit tk(kLive);
  // The false argument leaves the source open after its first 8000 samples, so running dry is not
  // yet the end of the input.
  auto src = std::make_shared<MemoryAudioSource>(std::vector<short>(x.begin(), x.begin() + 8000), 625.0, false);
  SetAudioSource(src);
  ParmBuf pb = OpenBuffer(&tk.heap, nullptr, 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  StartBuffer(pb);
  Table first = Drain(tk, pb, false);  // what the first half allows, then nothing for now
  EXPECT_GT(first.size(), 30u);
  // 8000 samples hold 48 whole windows, but the difference coefficients need later frames, so
  // fewer come out before the rest arrives.
  EXPECT_LT(first.size(), 48u);
  EXPECT_EQ(pb->state, PB_FILLING);
  src->Append(std::vector<short>(x.begin() + 8000, x.end()));
  src->Finish();
  Table rest = Drain(tk, pb);
  EXPECT_EQ(first.size() + rest.size(), 98u);
  EXPECT_EQ(BufferState(pb), PB_CLEARED);
  CloseBuffer(pb);
}

TEST(AudioInput, FileSourceAndRawSamples) {
  SourceReset reset;
  Toolkit tk;
  std::vector<short> x = {5, -5, 7, 100, -100, 0};
  WriteFile(tk.Path("rec.wav"), MakeWav({}, Pcm16(x)));
  auto src = FileAudioSource(tk.Path("rec.wav"), WAV);
  ASSERT_NE(src, nullptr);
  EXPECT_DOUBLE_EQ(src->SampPeriod(), 625.0);
  SetAudioSource(src);
  double period = 0;
  // Windows of 4 samples moved by 2 fit twice into the 6 samples.
  AudioIn a = OpenAudioDevice(&tk.heap, &period, 625 * 4, 625 * 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SampsInAudioFrame(a), 4);
  StartAudioInput(a, 0);
  EXPECT_EQ(FramesInAudio(a), 2);
  float f[4];
  GetAudio(a, 1, f);
  EXPECT_EQ(f[3], 100.0f);
  short raw[6];
  GetRawAudio(a, 6, raw);
  // Reading one frame advances by its 2-sample shift, not its 4-sample width, so raw reading
  // resumes at the third sample, 7.
  EXPECT_EQ(raw[0], 7);
  EXPECT_EQ(raw[3], 0);
  EXPECT_EQ(raw[4], 0);  // past the end: zeros
  EXPECT_TRUE(AudioInputEnded(a));
  CloseAudioInput(a);
  EXPECT_EQ(FileAudioSource(tk.Path("missing.wav"), WAV), nullptr);
}
