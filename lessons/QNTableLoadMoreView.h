#pragma once
// The home screen's load-more footer is the kit's footer: same states
// (1 more, 8 release, 16 loading, 32 all loaded, 64 network failure), texts
// and layout.
#include "kit/XTableLoadMoreView.h"

using QNTableLoadMoreView = XTableLoadMoreView;
