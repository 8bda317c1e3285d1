/*
 * Feeds sampled audio to callers as raw samples or as overlapping analysis frames. One source is
 * set for the module, either samples in memory or a file read whole into memory, and opening a
 * device ties the device to the source current at that moment. Samples then move from the source
 * into the device's pending buffer, and the read calls consume them from its front. So a source
 * must be set before opening, and FramesInAudio fetches new samples only after StartAudioInput has
 * put the device into the sampling state.
 */
#include "hmm/HAudio.h"

#include <algorithm>

#include "hmm/HWave.h"

// frSize and frRate are counted in samples, while sampPeriod uses the same time unit as the window
// and frame durations given at opening.
struct AudioInRec {
  std::shared_ptr<AudioSource> source;
  double sampPeriod = 0;
  int frSize = 0;
  int frRate = 0;
  AudioInState state = AI_CLEARED;
  std::vector<short> pending;  // samples taken from the source, not yet consumed
};

namespace {

int trace = 0;
Boolean lineOut = TRUE, phonesOut = TRUE, speakerOut = FALSE, lineIn = TRUE, micIn = FALSE;
int volumeType = 1;
// Never destroyed: a scoring may still run on its thread at exit.
auto& currentSource = *new std::shared_ptr<AudioSource>();

// Indexed directly by AudioInState, so the order here must match the enum.
const char* const kStateNames[] = {"AI_CLEARED", "AI_WAITSIG", "AI_SAMPLING", "AI_STOPPED", "AI_ERROR"};

void ChangeState(AudioIn a, AudioInState s) {
  if (trace & 1) printf("HAudio:  %s -> %s\n", kStateNames[a->state], kStateNames[s]);
  a->state = s;
}

// Takes what the source has ready, or until `want` samples are pending.
void Pull(AudioIn a, size_t want) {
  // A whole block is appended at a time, so pending may end up holding more than was asked for;
  // the surplus waits for the next call. With want 0 the loop runs until the source returns
  // nothing.
  short buf[4096];
  while (a->pending.size() < want || want == 0) {
    int n = a->source->Read(buf, 4096);
    if (n <= 0) break;
    a->pending.insert(a->pending.end(), buf, buf + n);
  }
}

}  // namespace

MemoryAudioSource::MemoryAudioSource(std::vector<short> samples, double sampPeriod, bool finished)
    : samples_(std::move(samples)), period_(sampPeriod), finished_(finished) {}

int MemoryAudioSource::Read(short* buf, int n) {
  // A negative n counts as zero. Because pos_ is kept between calls, samples appended after the
  // end was reached are delivered by the next read.
  size_t k = std::min(samples_.size() - pos_, static_cast<size_t>(n > 0 ? n : 0));
  std::copy(samples_.begin() + static_cast<long>(pos_), samples_.begin() + static_cast<long>(pos_ + k), buf);
  pos_ += k;
  return static_cast<int>(k);
}

void MemoryAudioSource::Append(const std::vector<short>& more) { samples_.insert(samples_.end(), more.begin(), more.end()); }

std::shared_ptr<AudioSource> FileAudioSource(const std::string& path, int format) {
  MemoryHeap heap;
  CreateHeap(&heap, "audio file", MSTAK, 1, 0.0f, 10000, MAX_HEAP_ELEMS);
  double period = 0;
  Wave w = OpenWaveInput(&heap, path.c_str(), static_cast<DataFileFormat>(format), 0, 0, &period);
  std::shared_ptr<AudioSource> src;
  if (w != nullptr) {
    int64_t n;
    short* d = GetWaveData(w, &n);
    // The samples are copied into the source's own vector because the heap holding the wave is
    // deleted just below. If the file did not open, the result is an empty pointer.
    src = std::make_shared<MemoryAudioSource>(std::vector<short>(d, d + n), period);
  }
  DeleteHeap(&heap);
  return src;
}

void SetAudioSource(std::shared_ptr<AudioSource> source) { currentSource = std::move(source); }

void InitAudioModule() {
  RegisterModuleVersion("!HVER!HAudio", "");
  // Only trace returns to its default here; the other switches keep their earlier values when
  // their key is absent.
  trace = 0;
  ConfigParam* cParm[MAXGLOBS];
  int nParm = GetConfig("HAUDIO", TRUE, cParm, MAXGLOBS);
  if (nParm <= 0) return;
  int i;
  Boolean b;
  if (LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
  if (LookupConfigBool(cParm, nParm, "LINEOUT", &b)) lineOut = b;
  if (LookupConfigBool(cParm, nParm, "PHONESOUT", &b)) phonesOut = b;
  if (LookupConfigBool(cParm, nParm, "SPEAKEROUT", &b)) speakerOut = b;
  if (LookupConfigBool(cParm, nParm, "LINEIN", &b)) lineIn = b;
  if (LookupConfigBool(cParm, nParm, "MICIN", &b)) micIn = b;
  if (LookupConfigInt(cParm, nParm, "VOLUMETYPE", &i)) volumeType = i;
}

AudioIn OpenAudioDevice(MemoryHeap*, double* sampPeriod, double winDur, double frPeriod) {
  if (currentSource == nullptr) return nullptr;
  // A positive period from the caller wins over the source's own. The caller's variable is written
  // only once the checks have passed.
  double period = *sampPeriod > 0 ? *sampPeriod : currentSource->SampPeriod();
  if (period <= 0) return nullptr;
  if (!FramingInRange(winDur, frPeriod, period)) {
    ReportRecoverableError(6306, "OpenAudioDevice: window %g or frame period %g out of range", winDur, frPeriod);
    return nullptr;
  }
  *sampPeriod = period;
  AudioIn a = new AudioInRec();
  // Sharing ownership keeps an open device working on its source even after SetAudioSource
  // installs another.
  a->source = currentSource;
  a->sampPeriod = period;
  a->frSize = static_cast<int>(winDur / period);
  a->frRate = static_cast<int>(frPeriod / period);
  return a;
}

void StartAudioInput(AudioIn a, int sig) {
  if (a == nullptr) {
    RaiseError(6015, "StartAudioInput: null audio device");
    return;
  }
  (void)sig;  // the source delivers at once; there is no start signal to wait for
  ChangeState(a, AI_SAMPLING);
}

void StopAudioInput(AudioIn a) {
  if (a == nullptr) {
    RaiseError(6015, "StopAudioInput: null audio device");
    return;
  }
  ChangeState(a, AI_STOPPED);
}

void CloseAudioInput(AudioIn a) {
  if (a == nullptr) {
    RaiseError(6015, "CloseAudioInput: null audio device");
    return;
  }
  delete a;
}

int FramesInAudio(AudioIn a) {
  if (a == nullptr) {
    RaiseError(6015, "FramesInAudio: null audio device");
    return 0;
  }
  if (a->state == AI_SAMPLING) Pull(a, 0);
  int n = static_cast<int>(a->pending.size());
  if (n < a->frSize || a->frRate <= 0) return 0;
  // Counts the complete frames that fit: with 1000 samples pending, frSize 400 and frRate 160 this
  // gives 600 / 160 + 1 = 4, the last frame covering samples 480 to 879.
  return (n - a->frSize) / a->frRate + 1;
}

int SampsInAudioFrame(AudioIn a) {
  if (a == nullptr) {
    RaiseError(6015, "SampsInAudioFrame: null audio device");
    return 0;
  }
  return a->frSize;
}

void GetRawAudio(AudioIn a, int nSamples, short* buf) {
  if (a == nullptr) {
    RaiseError(6015, "GetRawAudio: null audio device");
    return;
  }
  Pull(a, static_cast<size_t>(nSamples));
  int k = std::min(nSamples, static_cast<int>(a->pending.size()));
  std::copy(a->pending.begin(), a->pending.begin() + k, buf);
  // A short supply is padded with zeros, so the caller gets nSamples values and no sign of how
  // many were real.
  std::fill(buf + k, buf + nSamples, 0);
  a->pending.erase(a->pending.begin(), a->pending.begin() + k);
}

void GetAudio(AudioIn a, int nFrames, float* buf) {
  if (a == nullptr) {
    RaiseError(6015, "GetAudio: null audio device");
    return;
  }
  for (int f = 0; f < nFrames; f++, buf += a->frSize) {
    Pull(a, static_cast<size_t>(a->frSize));
    int k = std::min(a->frSize, static_cast<int>(a->pending.size()));
    for (int i = 0; i < a->frSize; i++) buf[i] = i < k ? static_cast<float>(a->pending[i]) : 0.0f;
    // Only frRate samples are dropped, not the whole frame: with frSize 400 and frRate 160, the
    // last 240 samples stay pending and open the next frame.
    int drop = std::min(a->frRate, static_cast<int>(a->pending.size()));
    a->pending.erase(a->pending.begin(), a->pending.begin() + drop);
  }
}

AudioInState AudioStatus(AudioIn a) { return a == nullptr ? AI_ERROR : a->state; }

Boolean AudioInputEnded(AudioIn a) {
  if (a == nullptr) return TRUE;
  // A remainder shorter than one frame counts as the end, though GetAudio would still return it
  // padded with zeros.
  return a->source->Ended() && static_cast<int>(a->pending.size()) < a->frSize ? TRUE : FALSE;
}

const char* AudioStateName(AudioInState s) { return (s >= AI_CLEARED && s <= AI_ERROR) ? kStateNames[s] : ""; }
