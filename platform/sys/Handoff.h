#pragma once
// Hand fn to another thread through submit and block until it has run.
#include <functional>

namespace sys {

// submit receives a task to queue; the call returns after that task has run fn.
void runAndWait(const std::function<void(std::function<void()>)>& submit,
                const std::function<void()>& fn);

}  // namespace sys
