// Direct audio input. Recordings reach the toolkit as finished files, so
// there is no device: opening audio input yields none and every device
// operation given none reports its error and does nothing. Live samples
// come to the front end as files or memory that the caller provides.
#pragma once

#include "hmm/HMem.h"
#include "hmm/HShell.h"

enum AudioInState { AI_CLEARED = 0, AI_WAITSIG, AI_SAMPLING, AI_STOPPED, AI_ERROR };

struct AudioInRec;  // no device exists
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
const char* AudioStateName(AudioInState s);
