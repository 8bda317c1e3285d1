#include "hmm/HAudio.h"

namespace {

int trace = 0;
Boolean lineOut = TRUE, phonesOut = TRUE, speakerOut = FALSE, lineIn = TRUE, micIn = FALSE;
int volumeType = 1;

const char* const kStateNames[] = {"AI_CLEARED", "AI_WAITSIG", "AI_SAMPLING", "AI_STOPPED", "AI_ERROR"};

}  // namespace

void InitAudioModule() {
  RegisterModuleVersion("!HVER!HAudio", "");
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

AudioIn OpenAudioDevice(MemoryHeap*, double*, double, double) { return nullptr; }

void StartAudioInput(AudioIn a, int) {
  if (a == nullptr) RaiseError(6015, "StartAudioInput: null audio device");
}

void StopAudioInput(AudioIn a) {
  if (a == nullptr) RaiseError(6015, "StopAudioInput: null audio device");
}

void CloseAudioInput(AudioIn a) {
  if (a == nullptr) RaiseError(6015, "CloseAudioInput: null audio device");
}

int FramesInAudio(AudioIn a) {
  if (a == nullptr) RaiseError(6015, "FramesInAudio: null audio device");
  return 0;
}

int SampsInAudioFrame(AudioIn a) {
  if (a == nullptr) RaiseError(6015, "SampsInAudioFrame: null audio device");
  return 0;
}

void GetRawAudio(AudioIn a, int, short*) {
  if (a == nullptr) RaiseError(6015, "GetRawAudio: null audio device");
}

void GetAudio(AudioIn a, int, float*) {
  if (a == nullptr) RaiseError(6015, "GetAudio: null audio device");
}

const char* AudioStateName(AudioInState s) {
  return (s >= AI_CLEARED && s <= AI_ERROR) ? kStateNames[s] : "";
}
