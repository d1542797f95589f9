// One application object for every test of the program.
#include <gtest/gtest.h>
#include <QApplication>

#include <memory>
#include "qt_test_application.h"

namespace {

using QtEnvironment = ostrel::test::QtApplicationEnvironment;

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
