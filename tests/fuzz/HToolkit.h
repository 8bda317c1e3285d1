// The toolkit modules the harnesses of hmm/ rest on, started once per
// process; the shell's settings are dropped before each input.
#pragma once

#include "hmm/HAudio.h"
#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HModel.h"
#include "hmm/HNet.h"
#include "hmm/HParm.h"
#include "hmm/HShell.h"
#include "hmm/HSigP.h"
#include "hmm/HVQ.h"
#include "hmm/HWave.h"

namespace fuzz {

inline void StartToolkit() {
  ResetShellState();
  const char* argv[] = {"fuzz"};
  InitShell(1, argv);
  static bool started = false;
  if (!started) {
    InitMemModule();
    InitLabelModule();
    InitMathModule();
    InitSigPModule();
    InitWaveModule();
    InitAudioModule();
    InitVQModule();
    InitModel();
    InitDictModule();
    InitNetModule();
    started = true;
  }
  InitParm();
  toolkitErrorFlag = 0;
}

// A heap for one input, deleted with the object.
struct InputHeap {
  MemoryHeap heap;
  InputHeap() { CreateHeap(&heap, "fuzz input", MSTAK, 1, 0.0f, 10000, 1000000); }
  ~InputHeap() { DeleteHeap(&heap); }
};

}  // namespace fuzz
