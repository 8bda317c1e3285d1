// The process-wide instances behind the accessors: kept ones put back,
// remade ones dropped, between tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sys/Shared.h"
#include "platform/sys/TestReset.h"
#include "tests/support/AppHome.h"

namespace {

struct Counter {
    int value = 0;
};

}  // namespace

TEST(SharedTest, KeptInstancesArePutBackRemadeOnesDropped) {
    // The reset puts back every instance of the platform, the user
    // defaults among them: written into a temporary home.
    testsupport::ScopedAppHome home;
    static std::vector<std::string> dropped;
    static sys::Shared<Counter> kept("test.kept", [](Counter& c) { c.value = 0; });
    static sys::Shared<Counter> remade("test.remade", sys::kRemake, [] { return std::make_shared<Counter>(); },
                                       [](Counter& c) { dropped.push_back(std::to_string(c.value)); });
    Counter* keptBefore = &*kept;
    kept->value = 3;
    const auto remadeBefore = remade.pointer();
    remade->value = 4;
    EXPECT_EQ(remade.ifMade(), remadeBefore);

    sys::resetAllForTesting();
    EXPECT_EQ(&*kept, keptBefore);
    EXPECT_EQ(kept->value, 0);
    EXPECT_FALSE(remade.ifMade());
    EXPECT_EQ(dropped, (std::vector<std::string>{"4"}));
    EXPECT_NE(remade.pointer(), remadeBefore);
    EXPECT_EQ(remade->value, 0);

    // A test's own instance stands in until the reset.
    auto mine = std::make_shared<Counter>(Counter{7});
    remade.setForTesting(mine);
    EXPECT_EQ(remade->value, 7);
    remade.resetForTesting();
    EXPECT_EQ(dropped, (std::vector<std::string>{"4", "7"}));
    EXPECT_FALSE(remade.ifMade());
}
