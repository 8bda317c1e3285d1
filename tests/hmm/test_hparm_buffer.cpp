// The parameter buffer's states and the speech detector.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

// Times are in units of 100 ns. At 16 kHz the rate of 100000 is 10 ms or 160 samples, and the
// window of 250000 is 25 ms or 400 samples.
const char* kMfcc =
    "SOURCEKIND = WAVEFORM\nSOURCEFORMAT = WAV\nTARGETKIND = MFCC_E_D_A\nTARGETRATE = 100000.0\n"
    "WINDOWSIZE = 250000.0\n";

std::string WriteWav(Toolkit& tk, const std::vector<short>& x) {
  WriteFile(tk.Path("rec.wav"), MakeWav({}, Pcm16(x)));
  return tk.Path("rec.wav");
}

// The vector size is taken from the open buffer, so one helper fits any target kind. The
// observation is allocated on the toolkit's heap.
Observation Obs(Toolkit& tk, ParmBuf pb) {
  ParmBufferInfo info;
  FetchBufferInfo(pb, &info);
  // Entry 0 holds the number of streams and entry 1 the width of stream 1.
  short sw[SMAX] = {1, static_cast<short>(info.tgtVecSize), 0, 0, 0};
  return MakeObservation(&tk.heap, sw, info.tgtPK, FALSE, FALSE);
}

// Low noise, then `toneSeconds` of a loud tone, then `tailSeconds` of noise.
std::vector<short> NoiseToneNoise(double leadSeconds, double toneSeconds, double tailSeconds) {
  int lead = static_cast<int>(leadSeconds * 16000), tone = static_cast<int>(toneSeconds * 16000),
      tail = static_cast<int>(tailSeconds * 16000);
  std::vector<short> x(lead + tone + tail);
  // The seed is fixed, so the noise is the same on every run and the row numbers expected below
  // can be exact.
  uint32_t seed = 7;
  for (size_t i = 0; i < x.size(); i++) {
    seed = seed * 1664525u + 1013904223u;
    // The remainder lies in 0 to 20, which gives noise from -10 to 10. The upper bits are used
    // because the low bits of such a generator repeat after short periods.
    double v = static_cast<int>((seed >> 16) % 21) - 10;
    // The peak is at most 8010, well within a short. A step of 0.2 radians per sample is about 509
    // Hz at 16 kHz.
    if (static_cast<int>(i) >= lead && static_cast<int>(i) < lead + tone) v += 8000 * std::sin(i * 0.2);
    x[i] = static_cast<short>(v);
  }
  return x;
}

// Counting uses up the rows, so this gives the full number only on a buffer that nothing has been
// read from.
int CountObservations(Toolkit& tk, ParmBuf pb) {
  Observation o = Obs(tk, pb);
  int n = 0;
  while (BufferState(pb) != PB_CLEARED && NextBufferObservation(pb, &o)) n++;
  return n;
}

}  // namespace

// The default channel is one of the front end's long-lived records on the
// global C stack, made afresh with the defaults at every start.
TEST(ParmBuffer, DefaultChannelIsARecordOfTheGlobalCStack) {
  // The address is compared with the data range of each block in the heap's chain, since the
  // record may lie in any of them.
  auto onGlobalCStack = [](const void* p) {
    for (const MemoryBlock* b = gcheap.firstBlock; b != nullptr; b = b->next)
      if (p >= b->data && p < b->data + b->numElem) return true;
    return false;
  };
  // Each pass starts a new toolkit. The second turns the detector on, and its parameters must
  // still be unset because no buffer has been opened.
  for (const char* config : {kMfcc, "TARGETKIND = MFCC_E\nUSESILDET = T\n"}) {
    Toolkit tk(config);
    const ParmChannel* ch = DefaultParmChannel();
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(onGlobalCStack(ch)) << config;
    EXPECT_STREQ(ch->name, "HPARM");
    EXPECT_FALSE(ch->spDetParmsSet);
    EXPECT_FLOAT_EQ(ch->spDetSil, -1.0f);
  }
}

TEST(ParmBuffer, WholeFileIsCodedAtOpenAndHandedOutRowByRow) {
  Toolkit tk(std::string(kMfcc) + "HPARM: TRACE = 8\n");
  std::string wav = WriteWav(tk, Synthetic(16000));
  // Capture begins before the buffer is opened, since all the state changes up to PB_STOPPED
  // happen inside OpenBuffer.
  testing::internal::CaptureStdout();
  ParmBuf pb = OpenBuffer(&tk.heap, wav.c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->state, PB_STOPPED);
  Observation o = Obs(tk, pb);
  int n = 0;
  while (NextBufferObservation(pb, &o)) n++;
  // The first window takes 400 samples and each further row 160, so 16000 samples give 15600 / 160
  // = 97 further rows and 98 in all.
  EXPECT_EQ(n, 98);
  EXPECT_EQ(BufferState(pb), PB_CLEARED);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "HParm:  PB_INIT -> PB_INIT\nHParm:  PB_INIT -> PB_FILLING\nHParm:  PB_FILLING -> PB_STOPPED\n"
            "HParm:  PB_STOPPED -> PB_CLEARED\n");
  ParmBufferInfo info;
  FetchBufferInfo(pb, &info);
  EXPECT_EQ(info.tabLen, 98);
  EXPECT_EQ(info.frSize, 400);
  EXPECT_EQ(info.frRate, 160);
  // Twelve cepstra and the energy make 13 values, and the deltas and accelerations bring them to
  // 39.
  EXPECT_EQ(info.tgtVecSize, 39);
  EXPECT_EQ(info.nSamples, 16000);
  CloseBuffer(pb);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(ParmBuffer, ReadAsTableWantsAStoppedBuffer) {
  Toolkit tk(kMfcc);
  ParmBuf pb = OpenBuffer(&tk.heap, WriteWav(tk, Synthetic(16000)).c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  Observation first = Obs(tk, pb), again = Obs(tk, pb);
  ASSERT_TRUE(NextBufferObservation(pb, &first));
  ReadAsTable(pb, 0, &again);
  // Stream vectors count from 1, so the 39 values lie at 1 to 39 and the range ends before 40.
  EXPECT_EQ(std::vector<float>(first.streams[1] + 1, first.streams[1] + 40),
            std::vector<float>(again.streams[1] + 1, again.streams[1] + 40));
  EXPECT_EQ(toolkitErrorFlag, 0);
  // The state is forced by hand to reach the check, and put back to PB_STOPPED before the index
  // test so that only the index is at fault there.
  pb->state = PB_FILLING;
  testing::internal::CaptureStderr();
  // The marker value proves that the row is really read again: without a new read the comparison
  // below would fail.
  again.streams[1][1] = 12345.0f;
  ReadAsTable(pb, 0, &again);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ReadAsTable: Must let buffer stop before reading"),
            std::string::npos);
  EXPECT_EQ(again.streams[1][1], first.streams[1][1]);  // read all the same
  pb->state = PB_STOPPED;
  testing::internal::CaptureStderr();
  // Row 98 is the first index past the table.
  ReadAsTable(pb, 98, &again);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ReadObs: Index (98) out of range (0..97)"), std::string::npos);
  CloseBuffer(pb);
}

TEST(ParmBuffer, RecordingShorterThanAWindowHasNoRows) {
  Toolkit tk(kMfcc);
  ParmBuf pb = OpenBuffer(&tk.heap, WriteWav(tk, Synthetic(300)).c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  // With 300 samples there is not even one window of 400. The buffer stays in its first state
  // after opening, so the test starts it by hand.
  EXPECT_EQ(pb->state, PB_INIT);
  StartBuffer(pb);
  Observation o = Obs(tk, pb);
  EXPECT_FALSE(NextBufferObservation(pb, &o));
  // This relies on the order of the state values, and accepts a buffer that is either stopped or
  // already cleared.
  EXPECT_GE(BufferState(pb), PB_STOPPED);
  CloseBuffer(pb);
}

TEST(ParmBuffer, OpeningErrors) {
  struct Case {
    std::string config;
    bool withName;
    DataFileFormat fmt;
    const char* message;
  };
  // Audio input is refused by three routes: through the configuration, through a missing file name
  // and through the format argument. Cases that append a setting already in kMfcc count on the
  // later line winning.
  const Case cases[] = {
      {"SOURCEKIND = WAVEFORM\nSOURCEFORMAT = WAV\n", true, UNDEFF, "OpenAsChannel: IOConfig tgt not a parameter kind"},
      {std::string(kMfcc) + "SOURCEFORMAT = HAUDIO\n", true, UNDEFF, "OpenAsChannel: Audio input not supported"},
      {kMfcc, false, UNDEFF, "OpenAsChannel: Audio input not supported"},
      {kMfcc, true, HAUDIO, "OpenAsChannel: Audio input not supported"},
      {std::string(kMfcc) + "SOURCEKIND = MFCC\n", true, WAV, "OpenAsChannel: IOConfig src not set for waveform input"},
  };
  for (const Case& c : cases) {
    // Each case needs its own toolkit because the configuration is handed over when it is
    // constructed.
    Toolkit tk(c.config);
    std::string wav = WriteWav(tk, Synthetic(1600));
    testing::internal::CaptureStderr();
    ParmBuf pb = OpenBuffer(&tk.heap, c.withName ? wav.c_str() : nullptr, 50, c.fmt, -1, -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pb, nullptr) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("OpenBuffer: OpenAsChannel failed"), std::string::npos);
    EXPECT_EQ(toolkitErrorFlag, 0);
  }
  Toolkit tk(kMfcc);
  MemoryHeap pool;
  // The heap is of another type than the required stack, while file and configuration are valid,
  // so the heap alone causes the refusal.
  CreateHeap(&pool, "pool", MHEAP, 16, 0.0f, 10, 10);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenBuffer(&pool, WriteWav(tk, Synthetic(1600)).c_str(), 50, UNDEFF, -1, -1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("OpenBuffer: memory must be an MSTAK"), std::string::npos);
  DeleteHeap(&pool);
}

TEST(SpeechDetector, SilentRecordingHasNoReadableRows) {
  Toolkit tk(std::string(kMfcc) + "USESILDET = T\n");
  ParmBuf pb = OpenBuffer(&tk.heap, WriteWav(tk, std::vector<short>(32000, 0)).c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->state, PB_STOPPED);
  Observation o = Obs(tk, pb);
  EXPECT_FALSE(NextBufferObservation(pb, &o));
  ParmBufferInfo info;
  FetchBufferInfo(pb, &info);
  // Equal start and end describe an empty range, which is why no row can be read although the
  // buffer has stopped normally.
  EXPECT_EQ(info.spDetSt, 0);
  EXPECT_EQ(info.spDetEn, 0);
  CloseBuffer(pb);
}

TEST(SpeechDetector, SpeechIsHandedOutWithItsMargins) {
  Toolkit tk(std::string(kMfcc) + "USESILDET = T\n");
  ParmBuf pb = OpenBuffer(&tk.heap, WriteWav(tk, NoiseToneNoise(1, 1, 2)).c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  // The tone reaches frames 98 to 199. Ten speech rows complete the window
  // at row 107; the start lies 10 + 40 rows before it. The last window with
  // 8 speech rows ends at row 201; 110 rows later speech has ended, and the
  // end keeps a margin of 40 rows.
  ParmBufferInfo info;
  FetchBufferInfo(pb, &info);
  EXPECT_EQ(info.spDetSt, 57);
  EXPECT_EQ(info.spDetEn, 241);
  // The end is exclusive, so 241 - 57 = 184 rows are handed out.
  EXPECT_EQ(CountObservations(tk, pb), 241 - 57);
  ParmChannel* ch = DefaultParmChannel();
  EXPECT_TRUE(ch->spDetParmsSet);
  // The threshold lies 9 above the silence level; the fixed level of 200 further down gives 209 in
  // the same way.
  EXPECT_NEAR(ch->spDetThresh - ch->spDetSil, 9.0f, 1e-4);
  CloseBuffer(pb);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(SpeechDetector, SpeechToTheEndHasNoTrailingMargin) {
  Toolkit tk(std::string(kMfcc) + "USESILDET = T\n");
  ParmBuf pb = OpenBuffer(&tk.heap, WriteWav(tk, NoiseToneNoise(1, 1, 0)).c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  ParmBufferInfo info;
  FetchBufferInfo(pb, &info);
  EXPECT_EQ(info.spDetSt, 57);
  // The 32000 samples give 31600 / 160 = 197 further rows, so 198 in all. The tone lasts to the
  // end, the stretch of silence that would close the speech never comes, and the range stops at
  // the table's end.
  EXPECT_EQ(info.spDetEn, 198);  // the last row + 1
  EXPECT_EQ(CountObservations(tk, pb), 198 - 57);
  CloseBuffer(pb);
}

TEST(SpeechDetector, CalibrationFromTheFirstRowsOrAFixedLevel) {
  {
    // The block ends this toolkit's life before the next one is constructed with another
    // configuration.
    Toolkit tk(std::string(kMfcc) + "USESILDET = T\nSELFCALSILDET = -20\nHPARM: TRACE = 64\n");
    const std::string wav = WriteWav(tk, NoiseToneNoise(1, 1, 2));
    testing::internal::CaptureStdout();
    ParmBuf pb = OpenBuffer(&tk.heap, wav.c_str(), 50, UNDEFF, -1, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(pb, nullptr);
    // The trace lists the 20 sorted levels ten to a line, the first ten on
    // the heading's line, then an empty line before the blocks.
    const size_t at = out.find("Frame levels");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // Each level is printed with one decimal point, so counting points counts the levels on the
    // line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '.'), 10) << line;
    EXPECT_NE(out.find("\n\n Block 0 == "), std::string::npos) << out;
    ParmBufferInfo info;
    FetchBufferInfo(pb, &info);
    EXPECT_EQ(info.spDetSt, 57);
    EXPECT_EQ(info.spDetEn, 241);
    // The 20 rows used for calibration end at sample 19 * 160 + 400 = 3440, well inside the first
    // second of noise. The tone therefore has no part in the measured silence level.
    EXPECT_LT(DefaultParmChannel()->spDetSil, 30.0f);
    CloseBuffer(pb);
  }
  // A fixed silence level far above the tone: nothing counts as speech.
  Toolkit tk(std::string(kMfcc) + "USESILDET = T\nMEASURESIL = F\nSILENERGY = 200.0\n");
  ParmBuf pb = OpenBuffer(&tk.heap, WriteWav(tk, NoiseToneNoise(1, 1, 2)).c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  EXPECT_FLOAT_EQ(DefaultParmChannel()->spDetThresh, 209.0f);
  EXPECT_EQ(CountObservations(tk, pb), 0);
  CloseBuffer(pb);
  EXPECT_EQ(toolkitErrorFlag, 0);
}
