#pragma once
// One QApplication for every test of a program that needs widgets. A test
// program registers it once:
//   [[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new ostrel::test::QtApplicationEnvironment);
#include <gtest/gtest.h>
#include <QApplication>
#include <memory>

namespace ostrel::test {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "ostrel-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace ostrel::test
