// What every format shares: the extension helper, round trips, refused
// requests, whole-or-nothing writes and readers that survive bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "file_size_limit.h"
#include "image_test_support.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::image_files {
namespace {

namespace fs = std::filesystem;
using ostrel::test::readText;
using ostrel::test::TempFolder;
using ostrel::test::writeText;
using test::filesIn;
using test::kSmallShape;
using test::sampleFrame;

// Runs the same write, read and failure checks over one table of formats, so a row added there is
// picked up by the loops that walk the table. optionsFor() turns a row into a complete, valid
// request, which the tests use as it stands or spoil in one respect. Files go into a temporary
// folder made for each test, and pixels read back are compared with those that went in. The
// panel-size test picks rows by index, so the order of the table matters.
struct FormatCase {
    const char* name;
    ImageFormat format;
    TiffCompression compression;
    const char* file;
};

// The two TIFF rows differ in compression and in extension, so their files can lie side by side in
// one folder. New rows belong at the end: the panel-size test uses rows 0, 1 and 3.
const std::vector<FormatCase> kFormats = {
    {"raw", ImageFormat::Raw, TiffCompression::None, "frame.raw"},
    {"tiff", ImageFormat::Tiff, TiffCompression::None, "frame.tif"},
    {"tiff deflate", ImageFormat::Tiff, TiffCompression::Deflate, "frame.tiff"},
    {"dicom", ImageFormat::Dicom, TiffCompression::None, "frame.dcm"},
};

// Fills in the DICOM details for the other formats too, so a test can change any field without
// asking which format it has. The C++ literal "L\\F" holds a single backslash, which in DICOM
// separates the two values of the orientation.
WriteOptions optionsFor(const FormatCase& c, const FrameShape& shape = kSmallShape) {
    WriteOptions options;
    options.format = c.format;
    options.shape = shape;
    options.tiffCompression = c.compression;
    options.pixelPitchMm = 0.139;
    options.acquired = platform::LocalDateTime{2024, 12, 31, 23, 59, 58};
    options.dicom = DicomDetails{};
    options.dicom->patientOrientation = "L\\F";
    options.dicom->imageLaterality = "U";
    return options;
}

TEST(FormatForExtension, KnowsTheThreeFormatsInAnyCase) {
    // Only the last extension of the last path component counts: "dir.dcm/x.Dcm" is DICOM by the
    // file's own ending, "x.raw.gz" ends in an unknown one, and "raw" has no extension at all.
    const std::vector<std::pair<const char*, std::optional<ImageFormat>>> cases = {
        {"a/frame.raw", ImageFormat::Raw},
        {"FRAME.RAW", ImageFormat::Raw},
        {"x.tif", ImageFormat::Tiff},
        {"x.TIFF", ImageFormat::Tiff},
        {"dir.dcm/x.Dcm", ImageFormat::Dicom},
        {"x.dicom", std::nullopt},
        {"x.bmp", std::nullopt},
        {"raw", std::nullopt},
        {"x.raw.gz", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(formatForExtension(path), expected) << path;
    }
}

TEST(ImageFileRoundTrip, EveryFormatGivesBackTheSameFrame) {
    TempFolder temp;
    const std::vector<std::uint16_t> frame = sampleFrame(kSmallShape);
    for (const FormatCase& c : kFormats) {
        const fs::path path = temp.path() / c.file;
        const FileResult written = writeImageFile(path, frame, optionsFor(c));
        ASSERT_TRUE(written) << c.name << ": " << written.message;
        // The filler makes a reader that reports success without storing pixels fail the
        // comparison; a zeroed buffer could hide pixels that are meant to be zero.
        std::vector<std::uint16_t> back(frame.size(), 0x5A5A);
        const FileResult read = readImageFile(path, back, {c.format, kSmallShape});
        ASSERT_TRUE(read) << c.name << ": " << read.message;
        EXPECT_EQ(back, frame) << c.name;
    }
    // Raw carries no header: 96 x 64 pixels of two bytes give exactly 12288 bytes.
    EXPECT_EQ(fs::file_size(temp.path() / "frame.raw"), frame.size() * 2);
}

TEST(ImageFileRoundTrip, PanelFrameFromRawThroughTiffAndDicom) {
    // The panel's own frame size, by the default shape: raw -> TIFF -> frame and raw -> DICOM -> frame.
    TempFolder temp;
    // A default-constructed shape stands for the panel. The {} in the read requests below relies
    // on the same default.
    const FrameShape panel;
    ASSERT_EQ(panel.pixels(), kFramePixels);
    std::vector<std::uint16_t> frame = sampleFrame(panel);
    ASSERT_TRUE(writeImageFile(temp.path() / "frame.raw", frame, optionsFor(kFormats[0], panel)));
    std::vector<std::uint16_t> raw(kFramePixels);
    ASSERT_TRUE(readImageFile(temp.path() / "frame.raw", raw, {ImageFormat::Raw, {}}));
    // clear() alone keeps the capacity, so shrink_to_fit() asks for the memory back before the
    // next full-size buffer is allocated.
    frame.clear();
    frame.shrink_to_fit();
    std::vector<std::uint16_t> back(kFramePixels);
    // Rows 1 and 3 are uncompressed TIFF and DICOM; both are written from the pixels that came
    // back from the raw file.
    for (const FormatCase& c : {kFormats[1], kFormats[3]}) {
        const fs::path path = temp.path() / c.file;
        const FileResult written = writeImageFile(path, raw, optionsFor(c, panel));
        ASSERT_TRUE(written) << c.name << ": " << written.message;
        // The buffer is shared by both passes. Without the refill, the TIFF pixels left in it
        // could make a DICOM read that stored nothing look right.
        std::fill(back.begin(), back.end(), 0x5A5A);
        const FileResult read = readImageFile(path, back, {c.format, {}});
        ASSERT_TRUE(read) << c.name << ": " << read.message;
        EXPECT_TRUE(back == raw) << c.name;
        fs::remove(path);
    }
}

TEST(ImageFileRequests, AreRefusedBeforeAnythingIsWritten) {
    TempFolder temp;
    const std::vector<std::uint16_t> frame = sampleFrame(kSmallShape);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(WriteOptions&);
    };
    const std::vector<Case> cases = {
        {"frame and shape disagree",
         [](WriteOptions& o) {
             // 64 x 97 is 6208 pixels, while the frame has 6144.
             o.shape = {64, 96 + 1};
         }},
        {"no rows",
         [](WriteOptions& o) {
             // The width equals the whole pixel count, but with zero rows the product is 0.
             o.shape = {96 * 64, 0};
         }},
        {"February 30th", [](WriteOptions& o) { o.acquired->day = 30, o.acquired->month = 2; }},
        {"hour 24", [](WriteOptions& o) { o.acquired->hour = 24; }},
        {"zero pitch", [](WriteOptions& o) { o.pixelPitchMm = 0.0; }},
        {"pitch not a number", [](WriteOptions& o) { o.pixelPitchMm = std::nan(""); }},
    };
    for (const FormatCase& f : kFormats) {
        for (const Case& c : cases) {
            // Fresh options for each case, so a refusal comes from that case's change and not from
            // one left by the case before.
            WriteOptions options = optionsFor(f);
            c.change(options);
            const FileResult result = writeImageFile(temp.path() / f.file, frame, options);
            EXPECT_FALSE(result) << f.name << ", " << c.name;
            EXPECT_FALSE(result.message.empty()) << f.name << ", " << c.name;
        }
    }
    // Checked once after all the refusals: neither a target file nor a temporary one may have
    // appeared for any format.
    EXPECT_TRUE(filesIn(temp.path()).empty());
    std::vector<std::uint16_t> small(10);
    EXPECT_FALSE(readImageFile(temp.path() / "x.raw", small, {ImageFormat::Raw, kSmallShape}));
}

using ostrel::test::FileSizeLimit;

TEST(ImageFileWrites, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TempFolder temp;
    const std::vector<std::uint16_t> frame = sampleFrame(kSmallShape);
    for (const FormatCase& c : kFormats) {
        const fs::path path = temp.path() / c.file;
        ASSERT_TRUE(writeImageFile(path, frame, optionsFor(c)));
        // The size is measured from a successful write, since it differs by format and
        // compression. Half of it lets the second write start but not finish.
        const auto wholeSize = static_cast<rlim_t>(fs::file_size(path));
        // Short content that no writer produces, so the check below can tell an untouched file
        // from a partly or newly written one.
        writeText(path, "old");
        FileResult result;
        {
            // The limit object lives for this one write only; the inner block ends before the
            // checks and before the next format's files are written.
            FileSizeLimit limit(wholeSize / 2);
            result = writeImageFile(path, frame, optionsFor(c));
        }
        EXPECT_FALSE(result) << c.name;
        EXPECT_FALSE(result.message.empty()) << c.name;
        EXPECT_EQ(readText(path), "old") << c.name;
        // Exactly one name in the folder means that no temporary file stayed behind. This is why
        // the file is removed at the end of each pass.
        EXPECT_EQ(filesIn(temp.path()), std::vector<std::string>{c.file}) << c.name;
        fs::remove(path);
    }
}

TEST(ImageFileWrites, AFolderThatCannotTakeTheFileGivesAnErrorAndNoFile) {
    TempFolder temp;
    const std::vector<std::uint16_t> frame = sampleFrame(kSmallShape);
    writeText(temp.path() / "plain-file", "x");
    fs::create_directory(temp.path() / "locked");
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    fs::permissions(temp.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into a locked folder anyway; the other two fail for everyone.
    std::vector<fs::path> folders = {temp.path() / "missing", temp.path() / "plain-file"};
    if (::geteuid() != 0) {
        folders.push_back(temp.path() / "locked");
    }
    for (const FormatCase& c : kFormats) {
        for (const fs::path& folder : folders) {
            const FileResult result = writeImageFile(folder / c.file, frame, optionsFor(c));
            EXPECT_FALSE(result) << c.name << " in " << folder;
            EXPECT_FALSE(result.message.empty());
        }
    }
    // The writer must not create a missing parent folder on its own.
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
    // Write permission comes back before the test ends, because removing anything from inside a
    // folder needs it.
    fs::permissions(temp.path() / "locked", fs::perms::owner_all);
    EXPECT_TRUE(filesIn(temp.path() / "locked").empty());
    EXPECT_EQ(readText(temp.path() / "plain-file"), "x");
}

TEST(ImageFileReads, TruncatedOrForeignFilesGiveAnErrorNeverACrash) {
    TempFolder temp;
    const std::vector<std::uint16_t> frame = sampleFrame(kSmallShape);
    // Whole files kept in memory, in the order of kFormats, so the same index finds a format and
    // its bytes.
    std::vector<std::string> written;
    for (const FormatCase& c : kFormats) {
        ASSERT_TRUE(writeImageFile(temp.path() / c.file, frame, optionsFor(c)));
        written.push_back(readText(temp.path() / c.file));
    }
    std::vector<std::uint16_t> back(frame.size());
    for (std::size_t f = 0; f < kFormats.size(); ++f) {
        const FormatCase& c = kFormats[f];
        const std::string& whole = written[f];
        // The name has no extension, so the format to read comes from the request alone.
        const fs::path path = temp.path() / "damaged";
        // Cut short at the start, inside the headers, and inside the pixels.
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{130},
                                         std::size_t{300}, whole.size() / 2, whole.size() - 2, whole.size() - 1}) {
            // Raw files show why both short cuts at the end are there: 12286 bytes lack one whole
            // pixel, and 12287 bytes end in the middle of one.
            writeText(path, whole.substr(0, length));
            const FileResult result = readImageFile(path, back, {c.format, kSmallShape});
            EXPECT_FALSE(result) << c.name << " cut to " << length;
            EXPECT_FALSE(result.message.empty()) << c.name << " cut to " << length;
        }
        // Every other format's file, and text, under this format's name.
        for (std::size_t other = 0; other < kFormats.size(); ++other) {
            // Compares formats and not indexes, because both TIFF rows are valid input for the
            // same reader: with row 1 as the reader, rows 1 and 2 are skipped.
            if (kFormats[other].format == c.format) {
                continue;
            }
            writeText(path, written[other]);
            EXPECT_FALSE(readImageFile(path, back, {c.format, kSmallShape}))
                << kFormats[other].name << " read as " << c.name;
        }
        // Begins with the little-endian TIFF signature, so a check of the first four bytes is not
        // enough. The next four, " thi", then read as a directory offset far beyond the 32 bytes
        // of the file.
        const char garbage[] = "II*\0 this is not an image at all";
        // The explicit length keeps the zero byte inside the text and drops the terminator; built
        // from the pointer alone, the string would stop after "II*".
        writeText(path, std::string(garbage, sizeof garbage - 1));
        EXPECT_FALSE(readImageFile(path, back, {c.format, kSmallShape})) << c.name;
        EXPECT_FALSE(readImageFile(temp.path() / "missing", back, {c.format, kSmallShape})) << c.name;
        // The path is a folder. On POSIX systems opening one for reading can succeed and only the
        // read fails, so a check of the open alone would miss it.
        EXPECT_FALSE(readImageFile(temp.path(), back, {c.format, kSmallShape})) << c.name;
    }
}

TEST(ImageFileReads, RawFilesAreJudgedByTheirSize) {
    TempFolder temp;
    std::vector<std::uint16_t> back(kSmallShape.pixels());
    const std::string exact(kSmallShape.pixels() * 2, '\x01');
    // One byte short, one byte over and empty: 12287, 12289 and 0 bytes against the 12288
    // expected.
    for (const std::string& content : {exact.substr(1), exact + "x", std::string()}) {
        writeText(temp.path() / "f.raw", content);
        const FileResult result = readImageFile(temp.path() / "f.raw", back, {ImageFormat::Raw, kSmallShape});
        EXPECT_FALSE(result) << content.size();
        EXPECT_NE(result.message.find(std::to_string(content.size()) + " bytes"), std::string::npos) << result.message;
    }
    writeText(temp.path() / "f.raw", exact);
    EXPECT_TRUE(readImageFile(temp.path() / "f.raw", back, {ImageFormat::Raw, kSmallShape}));
    // Both bytes of a pixel are 0x01, so the value is the same in either byte order.
    EXPECT_EQ(back.front(), 0x0101);
}

}  // namespace
}  // namespace ostrel::image_files
