#pragma once
// The community's sign-in check before a post: given a continuation, it
// calls it with YES when the learner may post. Process-wide and replaceable;
// the community page screen installs the default one.
#include <functional>

using SCLoginCheck = std::function<void(std::function<void(bool)> completion)>;

SCLoginCheck& SCLoginCheckBlock();
