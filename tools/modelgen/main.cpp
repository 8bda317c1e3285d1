// sunfall-modelgen <folder>: writes the generated 44-phone model set
// ("hmmdefs" and "hmmlist") into the folder. See tests/support/ModelFixture.h
// for what the set holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ModelFixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: sunfall-modelgen <folder>\n");
    return 2;
  }
  if (!modelfixture::WriteModelSet(argv[1])) {
    fprintf(stderr, "sunfall-modelgen: cannot write the model set into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
