// sunfall-scoremodelgen <folder> [<sample.wav>]: writes the complete model
// folder of the scoring engine (see tests/support/ScoreModelFixture.h) and,
// when a second path is given, a recording of the sample text there.
#include <cstdio>

#include "tests/support/ScoreModelFixture.h"
#include "tools/common/CommandLine.h"

int main(int argc, char** argv) {
  const auto line = toolargs::CommandLine::parse(argc, argv, 1, {});
  if (!line || line->words().empty() || line->words().size() > 2) {
    std::fprintf(stderr, "usage: sunfall-scoremodelgen <folder> [<sample.wav>]\n");
    return 2;
  }
  const auto& words = line->words();
  if (!scoremodelfixture::WriteScoreModelFolder(words[0])) {
    std::fprintf(stderr, "sunfall-scoremodelgen: cannot write the model folder %s\n", words[0].c_str());
    return 1;
  }
  if (words.size() == 2 && !scoremodelfixture::WriteRecording(words[1], scoremodelfixture::kSampleText)) {
    std::fprintf(stderr, "sunfall-scoremodelgen: cannot write the recording %s\n", words[1].c_str());
    return 1;
  }
  return 0;
}
