// Frames that were received but not saved: every stop of the chain and every failed save keeps the frame as the
// panel sent it in the recovery folder and tells the operator where, after the boxes the chain always showed; the
// folder's names, its bound, and a recovery write that fails too.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "chain_fixture.h"
#include "file_size_limit.h"
#include "recovery_folder.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kCalibration = "C:\\DR_DATA\\Calibration_data";
const std::string kRecovery = "C:\\DR_DATA\\Recovery";
const std::string kKept = "The image was not saved. The received frame is kept in ";

std::string recoveryName(const std::string& stamp, int sequence) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", sequence);
    return "received_" + stamp + "_" + number + ".raw";
}

// The clock of the recording message service: 1 February 2011, 14:05:09.
const std::string kStamp = "20110201_140509";

class RecoveryTest : public ChainFixture {
public:
    // What the cases' arrangements reach.
    using ChainFixture::calibrationHost;
    using ChainFixture::controls_;
    using ChainFixture::savedHost;
    using ChainFixture::targets_;
    fs::path recoveryHost() const { return root_.path() / "C" / "DR_DATA" / "Recovery"; }

protected:
    void SetUp() override {
        dark_ = noisyFrame(3, 200, 20);
        writeCalibrationSet({{4000, noisyFrame(2, 4200, 300)}}, dark_);
        controls_.setChecked(id(AcquisitionId::BpmCorrection), false);
    }
    std::vector<std::string> recoveryFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(recoveryHost(), ec); !ec && it != fs::directory_iterator(); ++it) {
            names.push_back(it->path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A frame of its own for each acquisition, so a file can only match the frame it was made from.
    Frame nextFrame() { return noisyFrame(100 + ++frames_, 3000, 400); }

    Frame dark_;

private:
    std::uint32_t frames_ = 0;
};

struct LostFrameCase {
    const char* name;
    std::function<void(RecoveryTest&)> arrange;
    int result;                       // the event handler's result: 1 when the chain stopped
    std::vector<std::string> before;  // the boxes the chain always showed, in order
};

// Each way a received frame fails to become a saved image: the recovery file holds exactly the bytes the panel
// sent (not the corrected frame), the box after the chain's own boxes and one log row say where it is.
TEST_F(RecoveryTest, EveryStopAndFailedSaveKeepsTheFrameAsReceived) {
    const std::string brightPath = kCalibration + "\\BRIGHT_04000.raw";
    const std::string darkPath = kCalibration + "\\DARK.raw";
    const std::vector<LostFrameCase> cases = {
        {"bright list empty",
         [](RecoveryTest& t) { writeText(t.calibrationHost() / "Bright_List.txt", ""); },
         1,
         {"BRIGHT file open Error!!tavik!"}},
        {"bright file missing",
         [](RecoveryTest& t) { fs::remove(t.calibrationHost() / "BRIGHT_04000.raw"); },
         1,
         {brightPath, "BRIGHT file list Error!!"}},
        {"DARK.raw missing",
         [](RecoveryTest& t) { fs::remove(t.calibrationHost() / "DARK.raw"); },
         1,
         {darkPath, "DARK file open Error!!"}},
        {"blank file name",
         [](RecoveryTest& t) { t.controls_.setText(id(AcquisitionId::FileName), ""); },
         0,
         {"File open error."}},
        {"image folder gone", [](RecoveryTest& t) { t.targets_.folder = "C:\\Patients\\"; }, 0, {"File open error."}},
        {"read-only image file",
         [](RecoveryTest& t) {
             writeText(t.savedHost(), "the operator's image");
             fs::permissions(t.savedHost(), fs::perms::owner_read | fs::perms::group_read);
         },
         0,
         {"File open error."}},
    };
    int sequenceNumber = 0;
    for (const LostFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();  // a whole calibration set again
        controls_.setText(id(AcquisitionId::FileName), "newimage.raw");
        targets_.folder = "C:\\";
        c.arrange(*this);
        sequence_.clear();
        log_.clear();
        const Frame frame = nextFrame();

        EXPECT_EQ(acquire(frame), c.result);
        const std::string name = recoveryName(kStamp, ++sequenceNumber);
        const std::string told = kKept + kRecovery + "\\" + name + ".";
        std::vector<std::string> boxes;
        for (const std::string& text : c.before) {
            boxes.push_back("box " + text);
        }
        boxes.push_back("box " + told);
        std::vector<std::string> shown;
        for (const std::string& step : sequence_) {
            if (step.starts_with("box ")) {
                shown.push_back(step);
            }
        }
        EXPECT_EQ(shown, boxes);
        EXPECT_TRUE(log_.has(told)) << ::testing::PrintToString(log_.lines());
        const std::vector<std::uint8_t> kept = readBytes(recoveryHost() / name);
        EXPECT_TRUE(kept == std::vector<std::uint8_t>(bytesOf(frame).begin(), bytesOf(frame).end()))
            << "the recovery file is the frame as the panel sent it";
        EXPECT_EQ(recoveryFiles().back(), name);
    }
    EXPECT_EQ(readText(savedHost()), "the operator's image");
    EXPECT_EQ(fs::status(savedHost()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(host("C:\\Patients")));
}

TEST_F(RecoveryTest, ASavedImageKeepsNothing) {
    ASSERT_EQ(acquire(nextFrame()), 0);
    EXPECT_TRUE(fs::exists(savedHost()));
    EXPECT_TRUE(messages_.boxes().empty());
    EXPECT_FALSE(fs::exists(recoveryHost()));
}

// The image folder on a disk of its own that is full: the save fails part-way and the frame goes to drive C.
TEST_F(RecoveryTest, AFullImageDiskKeepsTheFrameOnDriveC) {
    const fs::path driveD = root_.path() / "D";
    fs::create_directories(driveD);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", driveD.c_str(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "a small disk needs a mount namespace of the test's own (root)";
    }
    targets_.folder = "D:\\";
    const Frame frame = nextFrame();
    const int result = acquire(frame);
    const std::vector<std::string> left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(driveD)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }();
    ::umount2(driveD.c_str(), MNT_DETACH);

    EXPECT_EQ(result, 0);
    const std::string name = recoveryName(kStamp, 1);
    EXPECT_EQ(messages_.boxTexts(),
              (std::vector<std::string>{"D:\\newimage.raw Can`t write file.", kKept + kRecovery + "\\" + name + "."}));
    EXPECT_TRUE(left.empty()) << "no part of the image is left on the full disk";
    const std::vector<std::uint8_t> kept = readBytes(recoveryHost() / name);
    EXPECT_TRUE(kept == std::vector<std::uint8_t>(bytesOf(frame).begin(), bytesOf(frame).end()));
}

struct NotKeptCase {
    const char* name;
    std::function<void(RecoveryTest&)> arrange;
    std::string told;
};

// When even the recovery write fails, the operator is told that the frame is lost, never that it was kept.
TEST_F(RecoveryTest, ARecoveryWriteThatFailsSaysTheFrameIsLost) {
    const std::vector<NotKeptCase> cases = {
        {"a file where the folder should be", [](RecoveryTest& t) { writeText(t.recoveryHost(), "not a folder"); },
         "The image was not saved, and the received frame could not be kept in " + kRecovery +
             " either (the folder cannot be created or written): it is lost."},
        {"every disk full", [](RecoveryTest&) {},
         "The image was not saved, and the received frame could not be kept in " + kRecovery +
             " either (the disk may be full): it is lost."},
    };
    for (const NotKeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(recoveryHost());
        c.arrange(*this);
        messages_.clearRecords();
        log_.clear();
        fs::remove(host("C:\\doseindicator.txt"));
        {
            FileSizeLimit limit(1 << 20);
            acquire(nextFrame());
        }
        const std::vector<std::string> boxes = messages_.boxTexts();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), c.told);
        EXPECT_TRUE(log_.has(c.told));
        EXPECT_TRUE(recoveryFiles().empty()) << "nothing half-written";
    }
}

// The folder's names sort in the order the frames were kept, also when the clock goes back or stands still; the
// oldest beyond the limit go, each logged; a frame the operator made read-only and other files stay.
TEST_F(RecoveryTest, TheFolderKeepsTheNewestFramesInOrder) {
    correction::RecoveryFolder small(context_, flusher_, 3);
    fs::create_directories(recoveryHost());
    writeText(recoveryHost() / "notes.txt", "the operator's");
    struct Step {
        platform::LocalDateTime time;
        std::string name;
    };
    const std::vector<Step> steps = {
        {{2024, 3, 30, 23, 59, 58}, recoveryName("20240330_235958", 1)},
        {{2024, 3, 30, 23, 59, 58}, recoveryName("20240330_235958", 2)},  // the same second
        {{2024, 3, 31, 2, 30, 0}, recoveryName("20240331_023000", 1)},
        {{2024, 3, 31, 2, 10, 0}, recoveryName("20240331_023000", 2)},  // the clock went back
        {{2024, 4, 2, 9, 0, 0}, recoveryName("20240402_090000", 1)},
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        messages_.setLocalTime(steps[i].time);
        const Frame frame = nextFrame();
        std::memcpy(state_.acquisitionBuffer.data(), frame.data(), kRawFrameBytes);
        EXPECT_EQ(small.keepReceivedFrame(state_.acquisitionBuffer), kKept + kRecovery + "\\" + steps[i].name + ".");
        names.push_back(steps[i].name);
        if (i == 0) {
            fs::permissions(recoveryHost() / steps[0].name, fs::perms::owner_read);  // the operator keeps this one
        }
    }
    flusher_.waitIdle();
    EXPECT_EQ(recoveryFiles(), (std::vector<std::string>{"notes.txt", names[0], names[3], names[4]}));
    const std::string rest = " removed: the recovery folder keeps the newest 3 frames.";
    EXPECT_TRUE(log_.has(kRecovery + "\\" + names[1] + rest));
    EXPECT_TRUE(log_.has(kRecovery + "\\" + names[2] + rest));
    EXPECT_FALSE(log_.has(kRecovery + "\\" + names[0] + rest));
    EXPECT_TRUE(flusher_.takeFailures().empty());
}

}  // namespace
}  // namespace ostrel::test
