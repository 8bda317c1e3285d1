#pragma once
// Singletons that keep state between tests register a reset here; the test
// fixtures call resetAllForTesting() between tests. Never used by app code.
#include <functional>
#include <string>

namespace sys {

// Register fn under name (a second registration under the same name replaces
// the first, so registering from a singleton's constructor is safe).
void registerResetForTesting(const std::string& name, std::function<void()> fn);
// Run every registered reset, in registration order.
void resetAllForTesting();

}  // namespace sys
