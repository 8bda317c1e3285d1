// HToolkit: the toolkit's start and per-utterance reset (see HToolkit.h).
#include "hmm/HToolkit.h"

#include "hmm/HAudio.h"
#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMap.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HNet.h"
#include "hmm/HParm.h"
#include "hmm/HRec.h"
#include "hmm/HSigP.h"
#include "hmm/HUtil.h"
#include "hmm/HVQ.h"
#include "hmm/HWave.h"

ToolkitStart StartToolkit(int argc, const char *const argv[], XFormControl *xform) {
  // Comes before the modules because some, such as InitSigPModule, look up their configuration as
  // they start and must not find the settings of an earlier start.
  ResetShellState();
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
  InitRecModule();
  InitUtilModule();
  InitAdaptModule(xform);
  InitMAP();
  ToolkitStart start;
  start.shell = InitShell(argc, argv);
  start.parm = InitParm();
  return start;
}

void ResetToolkitUtterance() {
  FreeShellArgs();
  ResetLabelHeaps();
  CloseMLFFile();
  // Also drops the cached Hamming and lifter weights, so the first frame of the next utterance
  // computes them again.
  ResetSigPHeap();
  ResetGlobalStack();
  ResetVQHeap();
  ResetModelHeaps();
  ResetUtilHeaps();
  ResetAdaptHeaps();
  ResetParmHeap();
}
