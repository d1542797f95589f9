/*
 * Checks the choice of a .bmp path and the saving of a display frame. The save test writes a
 * patterned frame, reads the file back as bytes and compares header fields, pixels and the output
 * of bmpHeader(). The failure test tries a short frame and two unusable targets, then looks at
 * what is left on disk.
 */
#include "bmp_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_geometry.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::calibration {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempFolder;
using test::writeText;

TEST(BmpPath, LowerCaseEndingOnlyIsRecognised) {
    const std::pair<const char*, const char*> cases[] = {
        {"/pic/shot", "/pic/shot.bmp"},
        {"/pic/shot.bmp", "/pic/shot.bmp"},
        {"/pic/lamp", "/pic/lamp.bmp"},
        {"/pic/X.BMP", "/pic/X.BMP.bmp"},
        {"/pic/x.Bmp", "/pic/x.Bmp.bmp"},
        {"a.bmp.bmp", "a.bmp.bmp"},
        {".bmp", ".bmp"},
        {"", ".bmp"},
    };
    for (const auto& [chosen, saved] : cases) {
        EXPECT_EQ(bmpPathFor(chosen), saved) << chosen;
    }
}

// Copied with memcpy because fields at offsets 2, 6 and 10 are not 4-byte aligned. The caller must
// ensure that at + 4 stays within b.
std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::uint16_t u16(const std::string& b, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

TEST(SaveDisplayBmp, HeaderThenTheDisplayFrame) {
    TempFolder temp;
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    for (std::size_t i = 0; i < display.size(); ++i) {
        // A row is 3072 * 3 = 9216 bytes, and 9216 * 7 is a multiple of 256, so i * 7 alone would
        // make all rows identical. Adding i / 9216 shifts each row by one, which exposes swapped
        // or flipped rows.
        display[i] = static_cast<std::uint8_t>(i * 7 + i / 9216);
    }
    const fs::path file = temp.path() / "shot.bmp";
    ASSERT_TRUE(SaveDisplayBmp(file, display));
    const std::string b = readText(file);
    // 54 header bytes plus 3072 * 3072 * 3 pixel bytes. It is an ASSERT because the fixed offsets
    // read below need a full-length file.
    ASSERT_EQ(b.size(), 28'311'606u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(b, 2), 28'311'606u);
    EXPECT_EQ(u32(b, 6), 0u);
    EXPECT_EQ(u32(b, 10), 54u);
    EXPECT_EQ(u32(b, 14), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, 18)), 3072);
    // A negative height marks the rows as stored top first, so the display bytes can follow
    // unflipped.
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, 22)), -3072);
    EXPECT_EQ(u16(b, 26), 1);
    EXPECT_EQ(u16(b, 28), 24);
    for (std::size_t field = 30; field < 54; field += 4) {
        EXPECT_EQ(u32(b, field), 0u) << "offset " << field;
    }
    EXPECT_EQ(std::memcmp(b.data() + 54, display.data(), display.size()), 0);
    const auto header = bmpHeader();
    EXPECT_EQ(std::memcmp(b.data(), header.data(), header.size()), 0);
}

TEST(SaveDisplayBmp, FailureChangesNothing) {
    TempFolder temp;
    std::vector<std::uint8_t> display(kDisplayFrameBytes, 9);
    writeText(temp.path() / "old.bmp", "old");
    // One byte short must be refused before the existing file is touched.
    EXPECT_FALSE(SaveDisplayBmp(temp.path() / "old.bmp", std::span(display).first(kDisplayFrameBytes - 1)));
    EXPECT_EQ(readText(temp.path() / "old.bmp"), "old");
    fs::create_directory(temp.path() / "dir.bmp");
    EXPECT_FALSE(SaveDisplayBmp(temp.path() / "dir.bmp", display));
    EXPECT_FALSE(SaveDisplayBmp(temp.path() / "missing" / "x.bmp", display));
    EXPECT_TRUE(fs::is_directory(temp.path() / "dir.bmp"));
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

}  // namespace
}  // namespace ostrel::calibration
