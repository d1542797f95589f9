// TIFF files as other readers see them: tiffinfo, libtiff itself and
// OpenCV, and the files the reader refuses.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>

#ifdef OSTREL_TEST_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

#include "image_test_support.h"
#include "written_image_fixture.h"

namespace ostrel::image_files {
namespace {

namespace fs = std::filesystem;
using test::kSmallShape;

// Checks the TIFF writer through tiffinfo, libtiff and OpenCV, and the reader with files that
// libtiff writes directly. tiffOptions() gives the request the writing tests start from, and the
// fixture's written() stores frame_ with it and hands back the path. For the opposite direction,
// foreignTiff() or a hand-made big-endian file goes to readImageFile(), which must give back the
// pixels or a message with the reason. The tests that need tiffinfo or OpenCV skip themselves
// where it is absent.
WriteOptions tiffOptions(TiffCompression compression = TiffCompression::None) {
    WriteOptions options;
    options.format = ImageFormat::Tiff;
    options.shape = kSmallShape;
    options.tiffCompression = compression;
    options.pixelPitchMm = 0.139;
    options.acquired = platform::LocalDateTime{2024, 3, 7, 14, 5, 9};
    return options;
}

// Swallows libtiff's warnings. The handler is global to the process, so once a test has installed
// it, it also holds for the tests that run after it.
void quiet(const char*, const char*, va_list) {}

// Lets a unique_ptr close the handle on every way out, including a failed ASSERT. unique_ptr does
// not call its deleter on null, so a failed TIFFOpen needs no extra check here.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Calls of written() without a name all go to image.tif, so a second call in one test replaces the
// first file.
class TiffFileTest : public test::WrittenImageTest {
protected:
    TiffFileTest() : WrittenImageTest("image.tif") {}
};

TEST_F(TiffFileTest, TiffinfoShowsTheImageAndItsTags) {
    const auto tiffinfo = test::findProgram("tiffinfo");
    if (!tiffinfo) {
        GTEST_SKIP() << "tiffinfo (Debian package libtiff-tools) is not installed";
    }
    for (const TiffCompression compression : {TiffCompression::None, TiffCompression::Deflate}) {
        const test::ToolRun run = test::runTool(*tiffinfo, {written(tiffOptions(compression)).string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The pitch of 0.139 mm becomes 10 / 0.139 = 71.94 pixels per centimetre. The month, day,
        // minute and second of the sample time have one digit, so the expected DateTime also
        // proves the padding with zeros.
        for (const char* expected : {"Image Width: 96 Image Length: 64", "Bits/Sample: 16", "Samples/Pixel: 1",
                                     "Photometric Interpretation: min-is-black", "Resolution: 71.94", "pixels/cm",
                                     "DateTime: 2024:03:07 14:05:09", "Software: Ostrel Master"}) {
            EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
        }
        // tiffinfo prints AdobeDeflate for the standard code 8 and another name for the older
        // Deflate code, so this pins down which of the two is written.
        const char* scheme =
            compression == TiffCompression::None ? "Compression Scheme: None" : "Compression Scheme: AdobeDeflate";
        EXPECT_NE(run.output.find(scheme), std::string::npos) << run.output;
        // An odd tag can draw a warning while the exit code stays 0, so the output is searched as
        // well.
        EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
    }
}

TEST_F(TiffFileTest, LibtiffReadsThePixelsAndTags) {
    TIFFSetWarningHandler(quiet);
    for (const TiffCompression compression : {TiffCompression::None, TiffCompression::Deflate}) {
        // The handle belongs to one pass of the loop, so the file is closed before the next pass
        // writes to the same name.
        std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(written(tiffOptions(compression)).c_str(), "r"));
        ASSERT_TRUE(tif);
        // This asks for the byte order of the file, not of the machine: the writer must produce
        // little-endian files.
        EXPECT_FALSE(TIFFIsBigEndian(tif.get()));
        float x = 0, y = 0;
        std::uint16_t unit = 0;
        ASSERT_TRUE(TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &x));
        ASSERT_TRUE(TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &y));
        ASSERT_TRUE(TIFFGetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit));
        EXPECT_EQ(unit, RESUNIT_CENTIMETER);
        // Turns pixels per centimetre back into millimetres per pixel. The tolerance leaves room
        // for the rounding of a resolution stored as a fraction and returned as a float.
        EXPECT_NEAR(10.0 / x, 0.139, 1e-6);
        EXPECT_NEAR(10.0 / y, 0.139, 1e-6);
        std::vector<std::uint16_t> row(static_cast<std::size_t>(kSmallShape.width));
        for (int r = 0; r < kSmallShape.height; ++r) {
            ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), static_cast<std::uint32_t>(r)), 1);
            // Row r starts at element r * 96 of the frame, and a row is 96 * 2 = 192 bytes.
            ASSERT_EQ(std::memcmp(row.data(), frame_.data() + static_cast<std::size_t>(r) * kSmallShape.width,
                                  row.size() * 2),
                      0)
                << "row " << r;
        }
    }
}

TEST_F(TiffFileTest, UnknownPitchAndTimeLeaveOnlyWhatIsKnown) {
    WriteOptions options = tiffOptions();
    options.pixelPitchMm.reset();
    options.acquired.reset();
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(written(options).c_str(), "r"));
    ASSERT_TRUE(tif);
    std::uint16_t unit = 0;
    float x = 0;
    // TIFFGetField does not supply defaults for tags that are absent, so these two asserts also
    // prove that the tags are in the file.
    ASSERT_TRUE(TIFFGetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit));
    ASSERT_TRUE(TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &x));
    // With no unit, a resolution of 1 claims no physical size.
    EXPECT_EQ(unit, RESUNIT_NONE);
    EXPECT_EQ(x, 1.0f);
    char* dateTime = nullptr;
    EXPECT_FALSE(TIFFGetField(tif.get(), TIFFTAG_DATETIME, &dateTime));
}

TEST_F(TiffFileTest, DeflateIsLosslessAndSmaller) {
    // A smooth frame, as corrected radiographs are, compresses well with the predictor.
    for (std::size_t i = 0; i < frame_.size(); ++i) {
        // The sine follows the column and i / 96 is the row number, so neighbours differ little.
        // Values stay between about 17000 and 23063, well inside 16 bits; for i = 97 the result is
        // 20000 + 149.9 + 1, cut to 20150.
        frame_[i] = static_cast<std::uint16_t>(20000 + 3000 * std::sin(static_cast<double>(i % 96) / 20.0) + i / 96);
    }
    // Two names, because both files must exist at once for the comparison of sizes.
    const fs::path plain = written(tiffOptions(TiffCompression::None), "plain.tif");
    const fs::path packed = written(tiffOptions(TiffCompression::Deflate), "packed.tif");
    // Packed must be less than half the size of plain, so compression that saves only a little
    // fails too.
    EXPECT_LT(fs::file_size(packed) * 2, fs::file_size(plain));
    std::vector<std::uint16_t> back(frame_.size());
    ASSERT_TRUE(readImageFile(packed, back, {ImageFormat::Tiff, kSmallShape}));
    EXPECT_EQ(back, frame_);
}

TEST_F(TiffFileTest, OpenCvReadsTheSamePixels) {
#ifdef OSTREL_TEST_OPENCV
    for (const TiffCompression compression : {TiffCompression::None, TiffCompression::Deflate}) {
        // Without IMREAD_UNCHANGED OpenCV would convert the image to 8-bit colour, and neither the
        // type nor the pixels would match.
        const cv::Mat image = cv::imread(written(tiffOptions(compression)).string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(image.type(), CV_16UC1);
        ASSERT_EQ(image.cols, kSmallShape.width);
        ASSERT_EQ(image.rows, kSmallShape.height);
        for (int r = 0; r < image.rows; ++r) {
            // Goes row by row through ptr(), since a cv::Mat may have padding between its rows.
            ASSERT_EQ(std::memcmp(image.ptr<std::uint16_t>(r),
                                  frame_.data() + static_cast<std::size_t>(r) * kSmallShape.width,
                                  static_cast<std::size_t>(kSmallShape.width) * 2),
                      0)
                << "row " << r;
        }
    }
#else
    GTEST_SKIP() << "built without OpenCV (Debian package libopencv-dev)";
#endif
}

// Writes a TIFF with libtiff directly, the way another program might.
template <typename Sample>
fs::path foreignTiff(const fs::path& path, int width, int height, std::uint16_t bits, std::uint16_t photometric,
                     std::uint16_t samples = 1, bool tiled = false, std::uint16_t format = SAMPLEFORMAT_UINT) {
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "w"));
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
    // The caller must keep `bits` in step with Sample, as nothing here derives one from the other:
    // 8 with uint8_t, 16 with uint16_t, 32 with float.
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All samples are 1, as these files are meant to be refused for their layout and not their
    // content. The factor 16 makes the buffer larger than the single strip or tile written from
    // it.
    std::vector<Sample> data(static_cast<std::size_t>(width) * height * samples * 16, 1);
    if (tiled) {
        // TIFF wants tile sides in multiples of 16. A 96 x 64 image then has 6 x 4 = 24 tiles,
        // each filled from the same buffer.
        TIFFSetField(tif.get(), TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif.get(), TIFFTAG_TILELENGTH, 16);
        for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif.get()); ++t) {
            TIFFWriteEncodedTile(tif.get(), t, data.data(), TIFFTileSize(tif.get()));
        }
    } else {
        // As many rows per strip as the image has, so strip 0 holds the whole picture.
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, height);
        TIFFWriteEncodedStrip(tif.get(), 0, data.data(), TIFFStripSize(tif.get()));
    }
    // The handle closes as the function returns, and TIFFClose writes out the directory, so the
    // caller gets the path of a finished file.
    return path;
}

TEST_F(TiffFileTest, BigEndianFilesFromOtherProgramsReadBack) {
    {
        // In libtiff's mode string "b" means big-endian and not binary. The enclosing block closes
        // the file before it is read back.
        std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen((temp_.path() / "be.tif").c_str(), "wb"));
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, kSmallShape.width);
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, kSmallShape.height);
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // 64 rows make 12 strips of 5 and a last one of 4, so a reader that takes all strips as
        // equally long would fail.
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 5);  // strips that do not divide the height
        std::vector<std::uint16_t> row(static_cast<std::size_t>(kSmallShape.width));
        for (int r = 0; r < kSmallShape.height; ++r) {
            // Works on a copy because libtiff may swap the bytes inside the buffer it is given,
            // and frame_ must stay intact for the final comparison.
            std::memcpy(row.data(), frame_.data() + static_cast<std::size_t>(r) * kSmallShape.width, row.size() * 2);
            ASSERT_EQ(TIFFWriteScanline(tif.get(), row.data(), static_cast<std::uint32_t>(r)), 1);
        }
    }
    std::vector<std::uint16_t> back(frame_.size());
    const FileResult result = readImageFile(temp_.path() / "be.tif", back, {ImageFormat::Tiff, kSmallShape});
    ASSERT_TRUE(result) << result.message;
    EXPECT_EQ(back, frame_);
}

struct ForeignCase {
    const char* name;
    // Takes the target path and returns it once the file is written; a plain function pointer, so
    // the lambdas cannot capture.
    fs::path (*make)(const fs::path&);
    const char* reason;  // a part of the message
};

TEST_F(TiffFileTest, RefusesImagesItCannotTakeAndSaysWhy) {
    TIFFSetWarningHandler(quiet);
    // The cases keep to 96 x 64 and 16-bit grey except for the property under test. "other size"
    // is 64 x 96, which has the same 6144 pixels, so a check of the pixel count alone would let it
    // through. "inverted grey" stores white as 0, so its values mean the opposite of what the
    // request expects.
    const std::vector<ForeignCase> cases = {
        {"8-bit", [](const fs::path& p) { return foreignTiff<std::uint8_t>(p, 96, 64, 8, PHOTOMETRIC_MINISBLACK); },
         "8-bit"},
        {"float",
         [](const fs::path& p) {
             return foreignTiff<float>(p, 96, 64, 32, PHOTOMETRIC_MINISBLACK, 1, false, SAMPLEFORMAT_IEEEFP);
         },
         "32-bit"},
        {"other size",
         [](const fs::path& p) { return foreignTiff<std::uint16_t>(p, 64, 96, 16, PHOTOMETRIC_MINISBLACK); },
         "64 x 96"},
        {"colour", [](const fs::path& p) { return foreignTiff<std::uint16_t>(p, 96, 64, 16, PHOTOMETRIC_RGB, 3); },
         "greyscale"},
        {"inverted grey",
         [](const fs::path& p) { return foreignTiff<std::uint16_t>(p, 96, 64, 16, PHOTOMETRIC_MINISWHITE); },
         "greyscale"},
        {"tiled",
         [](const fs::path& p) { return foreignTiff<std::uint16_t>(p, 96, 64, 16, PHOTOMETRIC_MINISBLACK, 1, true); },
         "tiled"},
    };
    std::vector<std::uint16_t> back(frame_.size());
    for (const ForeignCase& c : cases) {
        const fs::path path = c.make(temp_.path() / (std::string(c.name) + ".tif"));
        const FileResult result = readImageFile(path, back, {ImageFormat::Tiff, kSmallShape});
        EXPECT_FALSE(result) << c.name;
        // Looks for a part of the message only, so the wording may change as long as it still
        // names the property that led to the refusal.
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << c.name << ": " << result.message;
    }
}

}  // namespace
}  // namespace ostrel::image_files
