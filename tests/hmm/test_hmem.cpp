#include "hmm/HMem.h"

#include <gtest/gtest.h>

TEST(HMem, Placeholder) { SUCCEED(); }
