// A calibration session against the simulated panel on 127.0.0.1: a dark frame, bright frames at three
// exposure times of the flat field, then the bad pixel map, held against the defects the simulator injected.
#include <gtest/gtest.h>
#include <QAbstractButton>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bright_level.h"
#include "calibration_page.h"
#include "calibration_paths.h"
#include "console_dialog.h"
#include "console_harness.h"
#include "console_simulator_fixture.h"
#include "control_ids.h"
#include "frame_geometry.h"
#include "link_api.h"
#include "panel_server.h"
#include "pump_until.h"
#include "recording_message_service.h"
#include "setting_page.h"
#include "temp_drives.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t kSeed = 20110204;
constexpr int kSeamRows[] = {512, 1024, 1536, 2048, 2560};
// Exposure times of the bright frames; the factory EXPPER is 2500.
constexpr int kExpper[] = {1200, 2000, 3000};

bool interior(int row, int col) {
    return row >= 72 && row <= 3000 && col >= 72 && col <= 3000;
}

// Whether the map's rules can see the defect: a dead pixel reading 0 and a hot pixel fail the dark test
// anywhere; a pixel stuck at its offset looks dark-normal and only fails the interior bright test (the
// border test's bounds, MB -/+ MB x 25, lie outside every pixel value).
bool visible(const sim::PixelDefect& defect) {
    return defect.kind != sim::PixelDefectKind::DeadStuck || interior(defect.row, defect.col);
}

class CalibrationSimulatorTest : public ConsoleSimulatorFixture {
protected:
    CalibrationSimulatorTest() : ConsoleSimulatorFixture(kSeed, "flat") {}

    ControlAccess& page() { return console_->calibrationPage()->controls(); }
    ControlAccess& setting() { return console_->settingPage()->controls(); }
    fs::path folder() const { return tree_.paths().toHost("C:\\DR_DATA\\Calibration_data"); }
    void click(CalibrationId button) {
        auto* widget = console_->calibrationPage()->controlAs<QAbstractButton>(button);
        ASSERT_TRUE(widget != nullptr && widget->isEnabled()) << id(button);
        widget->click();
    }
    // Arms a capture with `button` and waits until its frame is stored.
    void capture(CalibrationId button) {
        const int received = logCount(*console_, "Recv Image Success");
        click(button);
        ASSERT_TRUE(pumpUntil(
            [&] {
                return logCount(*console_, "Recv Image Success") == received + 1 &&
                       console_->state().captureMode == CaptureMode::Acquisition;
            },
            60s))
            << id(button);
    }
};

TEST_F(CalibrationSimulatorTest, DarkThenThreeBrightLevelsThenTheBadPixelMap) {
    startAndWaitForStartUpFrames();

    capture(CalibrationId::GetDark);
    ASSERT_EQ(server_->lastFrameRequest()->kind, sim::FrameKind::Dark);
    EXPECT_EQ(page().text(id(CalibrationId::DarkStatus)), "EXIST");
    EXPECT_EQ(fs::file_size(folder() / "DARK.raw"), kRawFrameBytes);

    std::set<std::string> names;
    int previousLevel = 0;
    for (int expper : kExpper) {
        setting().setText(id(SettingId::Expper), std::to_string(expper));
        capture(CalibrationId::GetBright);
        const auto request = server_->lastFrameRequest();
        ASSERT_EQ(request->kind, sim::FrameKind::Exposure);
        EXPECT_EQ(request->scene, sim::Scene::Flat);
        EXPECT_DOUBLE_EQ(request->signalAdu, 8000.0 * expper / 2500);
        // The name follows the level of the frame the panel built, independently of what the console got.
        const int level = calibration::BrightLevel(server_->builder().buildFrame(*request));
        EXPECT_GT(level, previousLevel);
        previousLevel = level;
        const std::string name = calibration::brightFileName(level);
        names.insert(name);
        EXPECT_EQ(fs::file_size(folder() / name), kRawFrameBytes) << name;
    }
    std::vector<std::string> shown;
    for (int i = 0; i < page().itemCount(id(CalibrationId::BrightList)); ++i) {
        shown.push_back(page().itemText(id(CalibrationId::BrightList), i));
    }
    EXPECT_EQ(shown, std::vector<std::string>(names.begin(), names.end()));
    std::ifstream listFile(
        calibration::brightListHostPath(tree_.paths(), "C:\\DR_DATA\\Calibration_data\\Bright_List.txt"));
    EXPECT_EQ(std::vector<std::string>(std::istream_iterator<std::string>(listFile), {}), shown);

    // The start-up acquisition on an empty drive has already told the operator about the missing
    // calibration set; the map generation itself raises no box.
    const std::size_t boxesBefore = messages_.boxes().size();
    click(CalibrationId::BpmGenerate);
    ASSERT_TRUE(logHas(*console_, "BPM Generated!!")) << joinedLog();
    EXPECT_EQ(messages_.boxes().size(), boxesBefore);
    EXPECT_EQ(page().text(id(CalibrationId::DarkStatus)), "EXIST");
    EXPECT_EQ(page().text(id(CalibrationId::BpmStatus)), "EXIST");

    std::ifstream mapFile(folder() / "BPM.raw", std::ios::binary);
    std::vector<std::uint16_t> map(kFramePixels);
    mapFile.read(reinterpret_cast<char*>(map.data()), static_cast<std::streamsize>(kRawFrameBytes));
    ASSERT_EQ(mapFile.gcount(), static_cast<std::streamsize>(kRawFrameBytes));
    auto marked = [&](int row, int col) { return map[std::size_t(row) * kFrameWidth + col] == 1; };

    const sim::BadPixelSet defects = sim::truePixelDefects(kSeed);
    std::size_t seen = 0;
    std::size_t found = 0;
    std::vector<std::string> missed;
    std::set<std::size_t> defectPixels;
    for (const sim::PixelDefect& d : defects.pixels) {
        defectPixels.insert(std::size_t(d.row) * kFrameWidth + d.col);
        if (!visible(d)) {
            continue;
        }
        ++seen;
        if (marked(d.row, d.col)) {
            ++found;
        } else if (missed.size() < 10) {
            missed.push_back(std::to_string(d.row) + "," + std::to_string(d.col) + " kind " +
                             std::to_string(static_cast<int>(d.kind)));
        }
    }
    for (const sim::RowDefect& r : defects.rows) {
        for (int col = 0; col < kFrameWidth; ++col) {
            ASSERT_TRUE(marked(r.row, col)) << "broken row " << r.row << " column " << col;
        }
    }
    // Marked pixels that are neither on a seam row the map always marks nor a defect the panel has.
    std::set<int> expectedRows(std::begin(kSeamRows), std::end(kSeamRows));
    for (const sim::RowDefect& r : defects.rows) {
        expectedRows.insert(r.row);
    }
    std::size_t other = 0;
    std::map<int, int> otherRows;
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        const int row = static_cast<int>(i / kFrameWidth);
        if (map[i] == 1 && expectedRows.count(row) == 0 && defectPixels.count(i) == 0) {
            ++other;
            ++otherRows[row];
        }
    }
    const double recall = seen > 0 ? double(found) / double(seen) : 0.0;
    std::cout << "bad pixel map: recall " << found << "/" << seen << " (" << recall * 100.0 << " %) of "
              << defects.pixels.size() << " injected pixels, " << other
              << " other pixels marked off the seam and broken rows\n";
    RecordProperty("recall", std::to_string(recall));
    RecordProperty("other_marked", std::to_string(other));
    EXPECT_EQ(found, seen) << joined(missed);
    EXPECT_GT(seen, defects.pixels.size() * 9 / 10);
    // A flat field at these doses holds no pixel 25 % off its neighbours or 900 ADU off the dark median.
    EXPECT_LT(other, 50u) << "first row: " << (otherRows.empty() ? -1 : otherRows.begin()->first);
}

}  // namespace
}  // namespace ostrel::test
