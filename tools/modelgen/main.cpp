// sunfall-modelgen <folder>: writes the generated 44-phone model set
// ("hmmdefs" and "hmmlist") into the folder. See tests/support/ModelFixture.h
// for what the set holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ModelFixture.h"
#include "tools/common/CommandLine.h"

int main(int argc, char** argv) {
  const auto line = toolargs::CommandLine::parse(argc, argv, 1, {});
  if (!line || line->words().size() != 1) {
    fprintf(stderr, "usage: sunfall-modelgen <folder>\n");
    return 2;
  }
  const std::string& folder = line->words()[0];
  if (!modelfixture::WriteModelSet(folder)) {
    fprintf(stderr, "sunfall-modelgen: cannot write the model set into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
