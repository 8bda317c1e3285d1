#pragma once
// Moved to the kit: the drill and the source-text screen draw the same stand-ins.
#include "kit/CardImages.h"
