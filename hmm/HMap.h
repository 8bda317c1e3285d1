// MAP module: its settings are read at start-up like every module's; nothing
// in this system estimates with them.
#pragma once

#include "hmm/HShell.h"

void InitMAP();
int MAPTrace();
