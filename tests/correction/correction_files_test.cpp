// The chain's files: references that change between frames, references shorter than a frame, and the dose
// indicator and the image when they cannot be written whole.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "chain_fixture.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Each test arranges files under the fixture's root folder, runs frames through the chain with
// acquire, then compares what the chain left in memory, on disk, in the message boxes and in the
// log with the expected result. SetUp stores one calibration set and keeps the same frames in
// memory, so expected pixels are computed without reading the files back. Files are altered
// between acquire calls, and the file size limit is held only while a frame is acquired.
class CorrectionFilesTest : public ChainFixture {
protected:
    void SetUp() override {
        bright_ = noisyFrame(2, 4200, 300);
        dark_ = noisyFrame(3, 200, 20);
        frame_ = noisyFrame(4, 3000, 400);
        // Level 4000 gives the file BRIGHT_04000.raw, the name the tests below rewrite, replace or
        // shorten.
        writeCalibrationSet({{4000, bright_}}, dark_);
    }
    // Rewrites a file in place, keeping its size and setting back its modification time to what it was: only
    // its change time can tell that it is not the file read before.
    static void rewriteInPlaceKeepingTimes(const fs::path& file, const Frame& content) {
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        // Opening for both input and output neither truncates nor creates the file, so the same
        // inode is overwritten from byte 0; output alone would empty it first. The content must
        // hold at least kRawFrameBytes bytes.
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(kRawFrameBytes));
        // Closed before the times are set back, since bytes still buffered would reach the file
        // later and move its modification time again.
        out.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    std::vector<std::string> folderEntries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename());
        }
        // Directory iteration has no defined order; sorting lets the result be compared with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    Frame bright_, dark_, frame_;
};

TEST_F(CorrectionFilesTest, AChangedReferenceOrMapIsUsedAtTheNextFrame) {
    const fs::path brightFile = calibrationHost() / "BRIGHT_04000.raw";
    const fs::path darkFile = calibrationHost() / "DARK.raw";
    const fs::path mapFile = calibrationHost() / "BPM.raw";
    Frame map(kFramePixels, 0);
    // Row 3000, column 7 of a frame 3072 pixels wide.
    map[3000 * 3072 + 7] = 1;
    writeBytes(mapFile, bytesOf(map));
    for (const fs::path& file : {brightFile, darkFile, mapFile}) {
        ageFile(file);
    }

    // The same frame is acquired throughout, so a different result can come only from the
    // references or the map.
    ASSERT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame_, bright_, dark_, 3, mapFile, false, 0));

    // Same size, same modification time, new pixels.
    const Frame dark2 = noisyFrame(13, 260, 30);
    rewriteInPlaceKeepingTimes(darkFile, dark2);
    ASSERT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame_, bright_, dark2, 3, mapFile, false, 0));

    // Replaced by a new file, as a capture does.
    const Frame bright2 = noisyFrame(12, 3900, 200);
    writeBytes(calibrationHost() / "next.raw", bytesOf(bright2));
    // The rename puts another inode under the old name, unlike the rewrite in place above.
    fs::rename(calibrationHost() / "next.raw", brightFile);
    ageFile(brightFile);
    ASSERT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame_, bright2, dark2, 3, mapFile, false, 0));

    // The mark moves to row 100, column 2000, so a map kept from before would mend the wrong
    // pixel.
    map[3000 * 3072 + 7] = 0;
    map[100 * 3072 + 2000] = 1;
    rewriteInPlaceKeepingTimes(mapFile, map);
    ASSERT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame_, bright2, dark2, 3, mapFile, false, 0));

    // Written just now, then again within the same tick of the file clock: nothing but the content differs.
    const Frame dark3 = noisyFrame(14, 300, 30);
    writeBytes(darkFile, bytesOf(dark2));
    // Lets the chain meet the file just written, without ageing it, before its content changes
    // once more.
    ASSERT_EQ(acquire(frame_), 0);
    rewriteInPlaceKeepingTimes(darkFile, dark3);
    ASSERT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame_, bright2, dark3, 3, mapFile, false, 0));
    EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(CorrectionFilesTest, AShortReferenceFillsTheStartOfItsBufferAndIsLogged) {
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    // Both bytes of 0xABAB are alike, so the tail can be checked byte by byte whatever the byte
    // order.
    std::fill(correction_.brightReference().begin(), correction_.brightReference().end(), std::uint16_t{0xABAB});
    const std::size_t half = kRawFrameBytes / 2;
    writeBytes(calibrationHost() / "BRIGHT_04000.raw", bytesOf(bright_).first(half));
    ASSERT_EQ(acquire(frame_), 0);
    // A named frame keeps the storage alive that the span below points into.
    const Frame reference = brightReference();
    const std::span<const std::uint8_t> read = bytesOf(reference);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + half, bytesOf(bright_).begin()));
    EXPECT_TRUE(std::all_of(read.begin() + half, read.end(), [](auto b) { return b == 0xAB; }));
    ASSERT_EQ(log_.lines().size(), 1u);
    EXPECT_EQ(log_.lines()[0],
              "C:\\DR_DATA\\Calibration_data\\BRIGHT_04000.raw is short: 9437184 of 18874368 bytes "
              "read, the rest of the reference is the previous one.");
    EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(CorrectionFilesTest, ADoseIndicatorThatCannotBeWrittenIsToldAndTheChainGoesOn) {
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    // A directory under the file's name makes opening it for writing fail, even for root, whom
    // permissions would not stop.
    fs::create_directory(host("C:\\doseindicator.txt"));
    ASSERT_EQ(acquire(frame_), 0);
    const std::string told = "C:\\doseindicator.txt Can`t write file.";
    EXPECT_EQ(sequence_, (std::vector<std::string>{"box " + told, "build 255 1", "paint"}));
    EXPECT_TRUE(log_.has(told));
    EXPECT_TRUE(fs::is_directory(host("C:\\doseindicator.txt")));
    EXPECT_TRUE(fs::exists(savedHost()));
}

// The file size limit makes every write past 1 MiB fail, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // SIGXFSZ ends the process by default. It is ignored before the limit drops, so an
        // oversized write returns an error instead.
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered; the hard limit stays, so an unprivileged process can
        // raise it again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t oldHandler_;
};

TEST_F(CorrectionFilesTest, AnImageThatCannotBeWrittenWholeLeavesTheOldFileAndIsTold) {
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    writeText(savedHost(), "the previous image");
    {
        // 1 << 20 is 1048576 bytes, counted per file: an 18874368-byte frame cannot fit, while a
        // short text file still can. The limit holds for the whole process and ends with this
        // block, before the checks.
        FileSizeLimit limit(1 << 20);
        ASSERT_EQ(acquire(frame_), 0);
    }
    const std::string told = "C:\\newimage.raw Can`t write file.";
    // The same full disk holds the recovery folder: the operator learns that the frame is lost.
    const std::string lost =
        "The image was not saved, and the received frame could not be kept in "
        "C:\\DR_DATA\\Recovery either (the disk may be full): it is lost.";
    EXPECT_EQ(sequence_, (std::vector<std::string>{"box " + told, "box " + lost, "build 255 1", "paint"}));
    EXPECT_TRUE(log_.has(told));
    EXPECT_EQ(readText(savedHost()), "the previous image");
    // Only the top level is listed, and capitals sort before small letters, hence DR_DATA first.
    EXPECT_EQ(folderEntries(root_.path() / "C"),
              (std::vector<std::string>{"DR_DATA", "doseindicator.txt", "newimage.raw"}))
        << "no temporary file is left behind";
}

TEST_F(CorrectionFilesTest, AFlushThatFailsIsLoggedAtTheNextFrame) {
    controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    // No such file was created, so the flush has nothing to open; the second argument is the name
    // the log shows.
    flusher_.flushLater(root_.path() / "gone.raw", "C:\\gone.raw");
    // Without this wait the frame could be acquired before the failure is recorded.
    flusher_.waitIdle();
    ASSERT_EQ(acquire(frame_), 0);
    EXPECT_TRUE(log_.has("C:\\gone.raw was not flushed to disk.")) << ::testing::PrintToString(log_.lines());
}

}  // namespace
}  // namespace ostrel::test
