// Grammars compiled into word networks.
#include "hmm/HParse.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

// Calls the compiler with command-line style arguments: an empty program name, the grammar's path
// and the path for the network.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartToolkit();
  const std::string grammar = fuzz::WriteScratch("in.gram", data, size);
  const std::string net = (fuzz::ScratchDir() / "out.wdnet").string();
  const char* argv[] = {"", grammar.c_str(), net.c_str()};
  HParse(3, argv);
  return 0;
}
