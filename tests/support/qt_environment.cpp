// One application object for every test of the program.
#include <gtest/gtest.h>

#include "qt_test_application.h"

namespace {
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ostrel::test::QtApplicationEnvironment);
}  // namespace
