// The toolkit the harnesses of hmm/ rest on, started afresh before each
// input.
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
#include "hmm/HToolkit.h"
#include "hmm/HVQ.h"
#include "hmm/HWave.h"

namespace fuzz {

inline void StartToolkit() {
  const char* argv[] = {"fuzz"};
  ::StartToolkit(1, argv);
  toolkitErrorFlag = 0;
}

// A heap for one input, deleted with the object.
struct InputHeap {
  MemoryHeap heap;
  InputHeap() { CreateHeap(&heap, "fuzz input", MSTAK, 1, 0.0f, 10000, 1000000); }
  ~InputHeap() { DeleteHeap(&heap); }
};

}  // namespace fuzz
