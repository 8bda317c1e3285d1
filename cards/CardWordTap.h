#pragma once
// Moved to the word look-up, which the source-text screen shares with the cards.
#include "pronunciation/CardWordTap.h"
