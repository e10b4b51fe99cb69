#include "support/plan_watch.h"

// Looks at the query plan of every statement the tests of this program prepare.
[[maybe_unused]] static ::testing::Environment* const plan_watch_services =
    ::testing::AddGlobalTestEnvironment(new medivane::testing::PlanWatch);
