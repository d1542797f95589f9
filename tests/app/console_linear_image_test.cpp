// [Output] Linear inside the console: an acquired frame's linear image is written beside the saved image, off the
// UI thread, and only when asked for.
#include "calibration_set.h"
#include "console_fixture.h"
#include "pump_until.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kUnit = 1;

TEST_F(ConsoleTest, TheLinearImageIsWrittenBesideTheSavedImageWhenAskedFor) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        output_ = platform::parseOutputSettings({.linear = asked ? "raw" : ""});
        writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
        writeCalibrationSet(drives_.paths());
        fs::remove(drives_.host("C:\\newimage_linear.raw"));
        start(kUnit);
        link_.raiseConnectResult(kUnit, 0);
        const auto total = static_cast<std::int32_t>(kRawFrameBytes);
        for (int frame = 0; frame < 2; ++frame) {  // the start-up's Initial, then its Acquisition
            link_.raiseImage(kUnit, ImageEventRecord{1, total, 0, total, total, 0});
        }
        ASSERT_TRUE(fs::exists(drives_.host("C:\\newimage.raw")));
        if (asked) {
            EXPECT_TRUE(pumpUntil([&] {
                std::error_code ec;
                return fs::file_size(drives_.host("C:\\newimage_linear.raw"), ec) == kRawFrameBytes;
            }));
        } else {
            console_.reset();  // every write queued has ended
            EXPECT_FALSE(fs::exists(drives_.host("C:\\newimage_linear.raw")));
        }
        console_.reset();
    }
}

}  // namespace
}  // namespace ostrel::test
