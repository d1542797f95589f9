// One application object for every test of the program.
#include <QApplication>
#include <gtest/gtest.h>

#include "qt_test_application.h"
#include <memory>

namespace {

using QtEnvironment = ostrel::test::QtApplicationEnvironment;

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
