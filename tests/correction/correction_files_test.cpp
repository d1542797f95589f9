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

class CorrectionFilesTest : public ChainFixture {
protected:
    void SetUp() override {
        bright = noisyFrame(2, 4200, 300);
        dark = noisyFrame(3, 200, 20);
        frame = noisyFrame(4, 3000, 400);
        writeCalibrationSet({{4000, bright}}, dark);
    }
    // Rewrites a file in place, keeping its size and setting back its modification time to what it was: only
    // its change time can tell that it is not the file read before.
    static void rewriteInPlaceKeepingTimes(const fs::path& file, const Frame& content) {
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(kRawFrameBytes));
        out.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    std::vector<std::string> folderEntries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    Frame bright, dark, frame;
};

TEST_F(CorrectionFilesTest, AChangedReferenceOrMapIsUsedAtTheNextFrame) {
    const fs::path brightFile = calibrationHost() / "BRIGHT_04000.raw";
    const fs::path darkFile = calibrationHost() / "DARK.raw";
    const fs::path mapFile = calibrationHost() / "BPM.raw";
    Frame map(kFramePixels, 0);
    map[3000 * 3072 + 7] = 1;
    writeBytes(mapFile, bytesOf(map));
    for (const fs::path& file : {brightFile, darkFile, mapFile}) ageFile(file);

    ASSERT_EQ(acquire(frame), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame, bright, dark, 3, mapFile, false, 0));

    // Same size, same modification time, new pixels.
    const Frame dark2 = noisyFrame(13, 260, 30);
    rewriteInPlaceKeepingTimes(darkFile, dark2);
    ASSERT_EQ(acquire(frame), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame, bright, dark2, 3, mapFile, false, 0));

    // Replaced by a new file, as a capture does.
    const Frame bright2 = noisyFrame(12, 3900, 200);
    writeBytes(calibrationHost() / "next.raw", bytesOf(bright2));
    fs::rename(calibrationHost() / "next.raw", brightFile);
    ageFile(brightFile);
    ASSERT_EQ(acquire(frame), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame, bright2, dark2, 3, mapFile, false, 0));

    map[3000 * 3072 + 7] = 0;
    map[100 * 3072 + 2000] = 1;
    rewriteInPlaceKeepingTimes(mapFile, map);
    ASSERT_EQ(acquire(frame), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame, bright2, dark2, 3, mapFile, false, 0));

    // Written just now, then again within the same tick of the file clock: nothing but the content differs.
    const Frame dark3 = noisyFrame(14, 300, 30);
    writeBytes(darkFile, bytesOf(dark2));
    ASSERT_EQ(acquire(frame), 0);
    rewriteInPlaceKeepingTimes(darkFile, dark3);
    ASSERT_EQ(acquire(frame), 0);
    EXPECT_TRUE(rawFrame() == expectedCorrection(frame, bright2, dark3, 3, mapFile, false, 0));
    EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(CorrectionFilesTest, AShortReferenceFillsTheStartOfItsBufferAndIsLogged) {
    controls.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    std::fill(correction.brightReference().begin(), correction.brightReference().end(), std::uint16_t{0xABAB});
    const std::size_t half = kRawFrameBytes / 2;
    writeBytes(calibrationHost() / "BRIGHT_04000.raw", bytesOf(bright).first(half));
    ASSERT_EQ(acquire(frame), 0);
    const Frame reference = brightReference();
    const std::span<const std::uint8_t> read = bytesOf(reference);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + half, bytesOf(bright).begin()));
    EXPECT_TRUE(std::all_of(read.begin() + half, read.end(), [](auto b) { return b == 0xAB; }));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "C:\\DR_DATA\\Calibration_data\\BRIGHT_04000.raw is short: 9437184 of 18874368 bytes "
              "read, the rest of the reference is the previous one.");
    EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(CorrectionFilesTest, ADoseIndicatorThatCannotBeWrittenIsToldAndTheChainGoesOn) {
    controls.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    fs::create_directory(host("C:\\doseindicator.txt"));
    ASSERT_EQ(acquire(frame), 0);
    const std::string told = "C:\\doseindicator.txt Can`t write file.";
    EXPECT_EQ(sequence, (std::vector<std::string>{"box " + told, "build 255 1", "paint"}));
    EXPECT_TRUE(log.has(told));
    EXPECT_TRUE(fs::is_directory(host("C:\\doseindicator.txt")));
    EXPECT_TRUE(fs::exists(savedHost()));
}

// The file size limit makes every write past 1 MiB fail, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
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
    controls.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    writeText(savedHost(), "the previous image");
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_EQ(acquire(frame), 0);
    }
    const std::string told = "C:\\newimage.raw Can`t write file.";
    // The same full disk holds the recovery folder: the operator learns that the frame is lost.
    const std::string lost =
        "The image was not saved, and the received frame could not be kept in "
        "C:\\DR_DATA\\Recovery either (the disk may be full): it is lost.";
    EXPECT_EQ(sequence, (std::vector<std::string>{"box " + told, "box " + lost, "build 255 1", "paint"}));
    EXPECT_TRUE(log.has(told));
    EXPECT_EQ(readText(savedHost()), "the previous image");
    EXPECT_EQ(folderEntries(root.path() / "C"),
              (std::vector<std::string>{"DR_DATA", "doseindicator.txt", "newimage.raw"}))
        << "no temporary file is left behind";
}

TEST_F(CorrectionFilesTest, AFlushThatFailsIsLoggedAtTheNextFrame) {
    controls.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    flusher.flushLater(root.path() / "gone.raw", "C:\\gone.raw");
    flusher.waitIdle();
    ASSERT_EQ(acquire(frame), 0);
    EXPECT_TRUE(log.has("C:\\gone.raw was not flushed to disk.")) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace ostrel::test
