// Net files of the model folder, read and run.
#include <vector>

#include "scoring/FannNet.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratch("in.net", data, size);
  // The shapes of the model folder's nets.
  for (unsigned inputs : {2u, 4u, 14u, 16u, 18u, 45u}) {
    if (auto net = FannNet::load(path, inputs, 1)) {
      net->run(std::vector<float>(inputs, 0.5f));
      break;
    }
  }
  return 0;
}
