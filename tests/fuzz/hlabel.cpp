// Label files, read as each label format and as a master label file.
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartToolkit();
  const std::string lab = fuzz::WriteScratch("in.lab", data, size);
  for (DataFileFormat fmt : {UNDEFF, NATIVE, TIMIT, ESPS, SCRIBE}) {
    fuzz::InputHeap h;
    LOpen(&h.heap, lab.c_str(), fmt);
  }
  const std::string mlf = fuzz::WriteScratch("in.mlf", data, size);
  if (LoadMasterFile(mlf.c_str()) == SUCCESS) {
    fuzz::InputHeap h;
    LOpen(&h.heap, (fuzz::ScratchDir() / "a.lab").c_str(), UNDEFF);
  }
  ResetLabelHeaps();
  return 0;
}
