#pragma once
// The community's publish gate: given a continuation, it calls it with YES
// when the learner may publish. Process-wide and replaceable; the community
// page screen installs the default (always YES) when none is set.
#include <functional>

using SCPublishGateBlock = std::function<void(std::function<void(bool)> completion)>;

SCPublishGateBlock& SCPublishGate();
