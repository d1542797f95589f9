#pragma once
// The format tests' fixture: the sample frame and a private folder to write it into.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image_file.h"
#include "image_test_support.h"
#include "temp_folder.h"

namespace ostrel::image_files::test {

class WrittenImageTest : public ::testing::Test {
protected:
    // `defaultName`: the file name written() uses when given none.
    explicit WrittenImageTest(std::string defaultName) : defaultName_(std::move(defaultName)) {}

    // The frame written with `options` to `name` in the folder; the write must succeed.
    std::filesystem::path written(const WriteOptions& options) { return written(options, defaultName_); }
    std::filesystem::path written(const WriteOptions& options, const std::string& name) {
        const std::filesystem::path path = temp_.path() / name;
        const FileResult result = writeImageFile(path, frame_, options);
        EXPECT_TRUE(result) << result.message;
        return path;
    }

    ostrel::test::TempFolder temp_;
    std::vector<std::uint16_t> frame_ = sampleFrame(kSmallShape);

private:
    const std::string defaultName_;
};

}  // namespace ostrel::image_files::test
