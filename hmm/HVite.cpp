// HVite: the aligner and recogniser entry points (see HVite.h).
#include "hmm/HVite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hmm/HAdapt.h"
#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HNet.h"
#include "hmm/HParm.h"
#include "hmm/HRec.h"
#include "hmm/HShell.h"
#include "hmm/HToolkit.h"
#include "hmm/HUtil.h"

namespace {

// Process-wide state made by the set-up.
bool setupOK = false;
MemoryHeap modelHeap;
MemoryHeap netHeap;
HMMSet *hset = nullptr;
StateMacroTable phoneStateTable = nullptr;
// Nothing here sets its use flags, so the only transform it can carry is the
// model set's semi-tied one.
XFormControl xfInfo;
int trace = 0;
// Every beam of every run: paths are in effect never pruned, so an alignment
// against its chain network is exact (and a run's time grows with the square
// of its length, as each frame visits the whole network).
constexpr float kNoBeam = 1.0e10f;
// Never destroyed: a scoring may still run on its thread at exit.
auto& labFileMask = *new std::string();
bool haveLabFileMask = false;

constexpr int T_TOP = 1;
constexpr int T_OBS = 2;
constexpr int T_FRS = 4;
constexpr int T_MEM = 8;
constexpr int T_UTT = 16;

// Per-utterance state.
struct Utterance {
  LabId bndId = nullptr;
  std::string netFn, dictFn, datFn;
  int alignFlag = 0;
  Observation obs;
  MemoryHeap inputHeap, replayHeap, latHeap;
  ModelSetRecInfo *psi = nullptr;
  VisibleRecInfo *vri = nullptr;
  Vocabulary vocab;
  bool vocabReady = false;
  std::vector<int> maxMixInS;
};

const char *NameOf(LabId id) { return id ? id->text : ""; }

void PrintMemory(const char *what) {
  std::printf("%s\n", what);
  PrintHeapStatistics();
}

// The word the best token is heading for: at most 30 steps forward.
const char *WordOfNode(NetNode *n) {
  for (int k = 0; n && k < 30; ++k) {
    if (n->type == n_word) return n->pron ? NameOf(n->pron->word->wordName) : ":bound:";
    n = n->nlinks > 0 ? n->links[0].node : nullptr;
  }
  return ":external:";
}

bool Main(Utterance &u) {
  if (!xfInfo.inSpeakerMask) xfInfo.inSpeakerMask = xfInfo.outSpeakerMask;
  if (!xfInfo.parentSpeakerMask) xfInfo.parentSpeakerMask = xfInfo.outSpeakerMask;
  short swidth[SMAX];
  for (int s = 0; s < SMAX; ++s) swidth[s] = hset->swidth[s];
  Boolean eSep = FALSE;
  SetStreamWidths(hset->parmKind, hset->vecSize, swidth, &eSep);
  u.obs = MakeObservation(&globalStack, swidth, hset->parmKind,
                          hset->hsKind == DISCRETEHS ? TRUE : FALSE, eSep);
  CreateHeap(&u.inputHeap, "Input Buffer heap", MSTAK, 1, 0.0f, 50000, 50000);
  CreateHeap(&u.replayHeap, "Replay Buffer heap", MSTAK, 1, 0.0f, 50000, 50000);
  u.maxMixInS.assign(size_t(hset->swidth[0] + 1), 0);
  for (int s = 1; s <= hset->swidth[0]; ++s) u.maxMixInS[size_t(s)] = LargestMixtureCountInStream(hset, s);
  u.psi = NewModelSetInfo(hset);
  u.vri = NewRecogniser(u.psi, 0, TRUE, FALSE);
  SetupVocabulary(&u.vocab);
  u.vocabReady = true;
  CreateHeap(&u.latHeap, "Lattice heap", MSTAK, 1, 0.0f, 4000, 4000);
  if (ReadDict(u.dictFn.c_str(), &u.vocab) < SUCCESS) {
    RaiseError(3213, "Main: ReadDict failed");
    return false;
  }
  return true;
}

// One recording through the recogniser; 1 on success.
int ProcessFile(Utterance &u, Network *net, int utterance, float beam) {
  std::string fn = u.datFn;
  ParmBuf pbuf = OpenBuffer(&u.inputHeap, fn.c_str(), 50, UNDEFF, -1, -1);
  if (!pbuf) {
    RaiseError(3250, "ProcessFile: Config parameters invalid");
    return 0;
  }
  ParmBufferInfo info;
  FetchBufferInfo(pbuf, &info);
  if (info.tgtPK != hset->parmKind) {
    char b1[MAXSTRLEN], b2[MAXSTRLEN];
    RaiseError(3231, "ProcessFile: Incompatible sample kind %s vs %s", ParmKindToString(info.tgtPK, b1),
               ParmKindToString(hset->parmKind, b2));
  }
  StartRecognition(u.vri, net, 1.0f, 0.0f, 1.0f);
  SetRecogniserPruning(u.vri, 0, beam, kNoBeam, 0.0f, 10.0f);
  StartBuffer(pbuf);
  int frames = 0;
  long long active = 0;
  while (BufferState(pbuf) != PB_CLEARED) {
    if (!NextBufferObservation(pbuf, &u.obs)) break;
    if (hset->hsKind == DISCRETEHS)
      for (int s = 1; s <= hset->swidth[0]; ++s) {
        int v = u.obs.vqIndex[s];
        if (v < 1 || v > u.maxMixInS[size_t(s)]) {
          RaiseError(3250, "ProcessFile: Discrete data value [ %d ] out of range in stream [ %d ] in file %s",
                     v, s, fn.c_str());
          CloseBuffer(pbuf);
          return 0;
        }
      }
    if (trace & T_OBS) ShowObservation(frames + 1, u.obs, 13);
    int ok;
    if (u.alignFlag) {
      PhoneScoreScratch scratch{nullptr, nullptr};
      PhoneScoreScratch *last = &scratch;
      ok = ProcessObservation(u.vri, &u.obs, -1, xfInfo.inTransform, phoneStateTable, &last, TRUE);
    } else {
      ok = ProcessObservation(u.vri, &u.obs, -1, xfInfo.inTransform, nullptr, nullptr, FALSE);
    }
    if (!ok) {
      CloseBuffer(pbuf);
      return 0;
    }
    ++frames;
    active += u.vri->nact;
    if ((trace & T_FRS) && u.vri->genMaxNode) {
      NetNode *n = u.vri->genMaxNode;
      const char *model = IsModelNode(n) ? HMMPhysName(hset, n->hmm) : "";
      std::printf("Optimum @%-4d HMM: %s (%s)  %d %5.3f\n", u.vri->frame, model ? model : "",
                  WordOfNode(n), u.vri->nact, u.vri->genMaxTok.like / u.vri->frame);
    }
  }
  Lattice *lat = CompleteRecognition(u.vri, info.tgtSampRate / 10000000.0, &u.latHeap,
                                     u.alignFlag ? TRUE : FALSE);
  if (!lat) {
    if (trace & T_TOP) std::printf("No tokens survived to final node of network\n");
    CloseBuffer(pbuf);
    return 0;
  }
  Transcription *trans = TranscriptionFromLattice(&u.latHeap, lat, 1);
  if (trace & T_TOP) {
    LabelList *ll = trans->head;
    if (ll)
      for (Label *l = ll->head->next; l != ll->tail; l = l->next)
        if (ll->auxLevels > 0 && l->auxNames[ll->auxLevels])
          std::printf("%s ", NameOf(l->auxNames[ll->auxLevels]));
    std::printf(" ==  [%d frames] %.4f [Ac=%.1f LM=%.1f] (Act=%.1f)\n", frames,
                lat->nn > 0 ? lat->lnodes[0].score : 0.0, 0.0, 0.0,
                frames ? double(active) / frames : 0.0);
  }
  std::string outFn = ComposeFileName(fn.c_str(), nullptr, "rec");
  // A result that could not be written fails the step: its caller must not
  // take the missing file for an utterance with nothing aligned.
  if (LSave(outFn.c_str(), trans, UNDEFF, u.alignFlag) < 0) toolkitErrorFlag = 1;
  CloseBuffer(pbuf);
  if (trace & T_UTT) {
    std::printf("Memory State after utter %d\n", utterance);
    PrintHeapStatistics();
  }
  return 1;
}

// The speaker step before a recording is processed; without an input or
// semi-tied transform the recogniser scores the observations as they are.
void UpdateSpeaker(const Utterance &u) {
  if (UpdateSpeakerXForms(hset, &xfInfo, u.datFn.c_str()) && !xfInfo.inputEnabled && !hset->semiTiedXForm)
    xfInfo.inTransform = nullptr;
}

// The lattice expanded into the recognition network, on the network heap.
Network *ExpandNetwork(Utterance &u, Lattice *lat) {
  Network *net = ExpandWordNet(&netHeap, lat, &u.vocab, hset);
  if (net && (trace & T_TOP)) std::printf("Created network with %d nodes / %d links\n", net->numNode, net->numLink);
  return net;
}

void DoAlignment(Utterance &u) {
  u.alignFlag = 1;
  std::string labFn = ComposeFileName(u.datFn.c_str(), nullptr, "lab");
  if (haveLabFileMask) {
    char captured[MAXFNAMELEN] = "";
    if (!MaskMatch(labFileMask.c_str(), captured, u.datFn.c_str()))
      RaiseError(2319, "DoAlignment: mask %s has no match with segemnt %s", labFileMask.c_str(),
                 u.datFn.c_str());
    labFn = ComposeFileName(captured, nullptr, "lab");
  }
  if (trace & T_TOP) std::printf("Aligning File: %s\n", u.datFn.c_str());
  // A label file that could not be read ends the run, whatever LOpen hands
  // back after reporting it.
  int flagBefore = toolkitErrorFlag;
  toolkitErrorFlag = 0;
  Transcription *t = LOpen(&netHeap, labFn.c_str(), UNDEFF);
  bool openFailed = toolkitErrorFlag != 0;
  toolkitErrorFlag |= flagBefore;
  if (!t || openFailed) return;
  LabelList *ll = t->numLists > 0 ? t->head : nullptr;
  Lattice *lat = LatticeFromLabels(ll, u.bndId, &u.vocab, &netHeap);
  if (!lat) return;
  if (trace & T_TOP)
    std::printf("Created lattice with %d nodes / %d arcs from label file\n", lat->nn, lat->na);
  Network *net = ExpandNetwork(u, lat);
  if (!net) return;
  UpdateSpeaker(u);
  // A failed run is tried once more; after a second failure the network is
  // left to the utterance's clean-up.
  if (!ProcessFile(u, net, 1, kNoBeam) && !ProcessFile(u, net, 1, kNoBeam)) return;
  ResetHeap(&netHeap);
}

void DoRecognition(Utterance &u) {
  u.alignFlag = 0;
  Boolean isPipe = FALSE;
  FILE *nf = FOpen(u.netFn.c_str(), HNETFILTER, &isPipe);
  if (!nf) {
    RaiseError(3210, "DoRecognition: Cannot open Word Net file %s", u.netFn.c_str());
    return;
  }
  Lattice *lat = ReadLattice(nf, &u.latHeap, &u.vocab, TRUE, FALSE);
  FClose(nf, isPipe);
  if (!lat) {
    RaiseError(3210, "DoAlignment: ReadLattice failed");
    return;
  }
  if (trace & T_TOP) std::printf("Read lattice with %d nodes / %d arcs\n", lat->nn, lat->na);
  // One block sized by the lattice: 16 bytes an arc.
  DeleteHeap(&netHeap);
  size_t block = size_t(16) * size_t(lat->na > 0 ? lat->na : 0);
  CreateHeap(&netHeap, "Net heap", MSTAK, 1, 0.0f, block, block);
  Network *net = ExpandNetwork(u, lat);
  if (!net) {
    ResetHeap(&netHeap);
    return;
  }
  if (trace & T_TOP) std::printf("File: %s\n", u.datFn.c_str());
  UpdateSpeaker(u);
  ProcessFile(u, net, 0, kNoBeam);
  ResetHeap(&netHeap);
}

void CleanUp(Utterance &u) {
  FreeRecogniser(u.vri);
  u.vri = nullptr;
  ResetHeap(&netHeap);
  FreeModelSetInfo(u.psi);
  u.psi = nullptr;
  UpdateSpeakerXForms(hset, &xfInfo, nullptr);
  ResetHeap(&netHeap);
  DeleteHeap(&u.inputHeap);
  DeleteHeap(&u.replayHeap);
  if (u.vocabReady) ClearVocabulary(&u.vocab);
  DeleteHeap(&u.latHeap);
  ResetToolkitUtterance();
}

}  // namespace

int HVite(const char *configPath, const char *modelPath, const char *listPath) {
  // The toolkit starts afresh, settings of a folder loaded before included;
  // a second set-up (another model folder) drops the first model set.
  if (modelHeap.elemSize != 0) DeleteHeap(&modelHeap);
  if (netHeap.elemSize != 0) DeleteHeap(&netHeap);
  setupOK = false;
  hset = nullptr;
  phoneStateTable = nullptr;
  // The adaptation set-up keeps the record's alignment transform as it finds
  // it; the first model set's is gone with its heap, and kept it would stand
  // for "already chosen", so the new set's semi-tied transform would never
  // be attached.
  xfInfo = XFormControl();
  const char *args[] = {"-a", "-C", configPath, "-H", modelPath, listPath};
  ToolkitStart start = StartToolkit(6, args, &xfInfo);
  if (start.shell < SUCCESS) RaiseError(3200, "HVite: InitShell failed");
  if (start.parm < SUCCESS) RaiseError(3200, "HVite: InitParm failed");
  ConfigParam *cParm[MAXGLOBS];
  int n = GetConfig("HVITE", TRUE, cParm, MAXGLOBS);
  if (n > 0) {
    int i;
    if (LookupConfigInt(cParm, n, "TRACE", &i)) trace = i;
    std::string s;
    if (LookupConfigString(cParm, n, "LABFILEMASK", s)) {
      labFileMask = s;
      haveLabFileMask = true;
    }
  }
  CreateHeap(&modelHeap, "Model heap", MSTAK, 1, 0.0f, 100000, 800000);
  hset = static_cast<HMMSet *>(New(&modelHeap, sizeof(HMMSet)));
  std::memset(static_cast<void *>(hset), 0, sizeof(HMMSet));
  SetupHMMSet(hset, &modelHeap, true);
  RegisterMMFFile(hset, modelPath);
  phoneStateTable = static_cast<StateMacroTable>(New(&modelHeap, sizeof(StateInfo *) * STATEMACROCOUNT));
  for (int k = 0; k < STATEMACROCOUNT; ++k) phoneStateTable[k] = nullptr;
  CreateHeap(&netHeap, "Net heap", MSTAK, 1, 0.0f, 8000, 80000);
  if (MakeHMMSet(hset, listPath) < SUCCESS) {
    RaiseError(3228, "Initialise: MakeHMMSet failed");
    return 0;
  }
  if (LoadHMMSet(hset, modelPath, nullptr, phoneStateTable) < SUCCESS) {
    RaiseError(3228, "Initialise: LoadHMMSet failed");
    return 0;
  }
  SwitchVarianceForm(hset, TRUE);
  if (trace & T_TOP)
    std::printf("Read %d physical / %d logical HMMs\n", hset->physicalCount, hset->logicalCount);
  if (trace & T_MEM) PrintMemory("Memory State After Initialisation");
  setupOK = true;
  return 0;
}

int HViteProcessUtterance(int argc, const char *const argv[], int flag) {
  if (InitShell(argc, argv) < SUCCESS) RaiseError(3200, "HVite: InitShell failed");
  if (!setupOK || argc < 4) {
    // No usable model set, or not the four arguments: nothing is touched.
    if (!setupOK)
      RaiseError(3228, "Initialise: LoadHMMSet failed");
    else
      RaiseError(3200, "HVite: InitShell failed");
    FreeShellArgs();
    return toolkitErrorFlag ? 1 : 0;
  }
  Utterance u;
  u.bndId = LookupLabId(argv[0], true);
  if (flag == 1) {
    u.netFn = argv[1];
  } else {
    if (trace & T_TOP) std::printf("Label file will be used to align each file\n");
    if (LoadMasterFile(argv[1]) < SUCCESS) u.netFn.clear();
  }
  u.dictFn = argv[2];
  u.datFn = argv[3];
  if (trace & T_MEM) PrintMemory("Memory State Before Recognition");
  if (Main(u)) {
    if (flag == 1)
      DoRecognition(u);
    else
      DoAlignment(u);
  }
  if (trace & T_MEM) PrintMemory("Memory State on Completion");
  CleanUp(u);
  return toolkitErrorFlag ? 1 : 0;
}

HMMSet *HViteModelSet() { return setupOK ? hset : nullptr; }
StateMacroTable HVitePhoneStateTable() { return setupOK ? phoneStateTable : nullptr; }
