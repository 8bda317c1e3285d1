// MAP module: reads the "HMAP" settings once at start-up.
#include "hmm/HMap.h"

namespace {
int trace = 0;
}

void InitMAP() {
  RegisterModuleVersion("HMap", "");
  trace = 0;
  ConfigParam* cParm[MAXGLOBS];
  int nParm = GetConfig("HMAP", TRUE, cParm, MAXGLOBS);
  int i;
  if (nParm > 0 && LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
}

int MAPTrace() { return trace; }
