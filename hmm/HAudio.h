// Direct audio input. There is no sound device: recordings reach the
// toolkit as finished files, and opening audio input yields none unless the
// caller has set an AudioSource that stands in for the device (frames from
// memory or from a file). Every device operation given none reports its
// error and does nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hmm/HMem.h"
#include "hmm/HShell.h"

enum AudioInState { AI_CLEARED = 0, AI_WAITSIG, AI_SAMPLING, AI_STOPPED, AI_ERROR };

// Samples that the caller provides in place of a device.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual double SampPeriod() const = 0;      // 100 ns units
  virtual int Read(short* buf, int n) = 0;    // samples delivered now, at most n
  virtual bool Ended() const = 0;             // no further samples will come
};

// Samples held in memory; `Append` adds more until `Finish`.
class MemoryAudioSource : public AudioSource {
 public:
  MemoryAudioSource(std::vector<short> samples, double sampPeriod, bool finished = true);
  double SampPeriod() const override { return period_; }
  int Read(short* buf, int n) override;
  bool Ended() const override { return finished_ && pos_ >= samples_.size(); }
  void Append(const std::vector<short>& more);
  void Finish() { finished_ = true; }

 private:
  std::vector<short> samples_;
  size_t pos_ = 0;
  double period_;
  bool finished_;
};

// The samples of a waveform file of any supported format, or none when the
// file cannot be opened.
std::shared_ptr<AudioSource> FileAudioSource(const std::string& path, int format);

// The source that OpenAudioDevice opens; none means no device.
void SetAudioSource(std::shared_ptr<AudioSource> source);

struct AudioInRec;
using AudioIn = AudioInRec*;

void InitAudioModule();
AudioIn OpenAudioDevice(MemoryHeap* x, double* sampPeriod, double winDur, double frPeriod);
void StartAudioInput(AudioIn a, int sig);
void StopAudioInput(AudioIn a);
void CloseAudioInput(AudioIn a);
int FramesInAudio(AudioIn a);
int SampsInAudioFrame(AudioIn a);
void GetRawAudio(AudioIn a, int nSamples, short* buf);
void GetAudio(AudioIn a, int nFrames, float* buf);
AudioInState AudioStatus(AudioIn a);
// TRUE when the source has ended and less than one frame is left.
Boolean AudioInputEnded(AudioIn a);
const char* AudioStateName(AudioInState s);
