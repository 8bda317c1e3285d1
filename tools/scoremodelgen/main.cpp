// sunfall-scoremodelgen <folder> [<sample.wav>]: writes the complete model
// folder of the scoring engine (see tests/support/ScoreModelFixture.h) and,
// when a second path is given, a recording of the sample text there.
#include <cstdio>

#include "tests/support/ScoreModelFixture.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: sunfall-scoremodelgen <folder> [<sample.wav>]\n");
    return 2;
  }
  if (!scoremodelfixture::WriteScoreModelFolder(argv[1])) {
    std::fprintf(stderr, "sunfall-scoremodelgen: cannot write the model folder %s\n", argv[1]);
    return 1;
  }
  if (argc == 3 && !scoremodelfixture::WriteRecording(argv[2], scoremodelfixture::kSampleText)) {
    std::fprintf(stderr, "sunfall-scoremodelgen: cannot write the recording %s\n", argv[2]);
    return 1;
  }
  return 0;
}
