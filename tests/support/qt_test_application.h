#pragma once
// One QApplication for every test of a program that needs Qt, with XDG folders
// of its own so no test touches the user's folders. A test program registers it once:
//   [[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new ostrel::test::QtApplicationEnvironment);
#include <gtest/gtest.h>
#include <stdlib.h>
#include <QApplication>

#include <filesystem>
#include <memory>

#include "temp_folder.h"

namespace ostrel::test {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>();
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::filesystem::path dir = folder_->path() / name;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);  // Qt wants a private runtime dir
            ::setenv(name, dir.c_str(), 1);
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        folder_.reset();
    }

private:
    int argc_ = 1;
    char name_[16] = "ostrel-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<QApplication> app_;
};

}  // namespace ostrel::test
