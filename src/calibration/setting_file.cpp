/*
 * Builds the text of the settings file in memory and writes it in one atomic step into the
 * calibration folder. A failed write is told to the operator in a message box, not in the log, and
 * comes back as false.
 */
#include "setting_file.h"

#include <cstdint>
#include <span>

#include "calibration_paths.h"
#include "drive_paths.h"
#include "file_io.h"

namespace ostrel::calibration {

std::string defaultSettingText() {
    static constexpr const char* kLines[] = {
        "GateMode=1073741927",  "GateTimingValue=10485790", "GeteTiming=163855560", "ReadyTiming=262144200",
        "ELTiming=-2146827288", "ChargeTiming=263996",      "IRCustom=65536000",    "Option=18",
    };
    std::string text = "[Ostrel_Config]\r\n";
    for (const char* line : kLines) {
        text += "\t\t\t\t\t  ";
        text += line;
        text += "\r\n";
    }
    return text;
}

bool WriteDefaultSettingFile(const CalibrationServices& services) {
    const std::string text = defaultSettingText();
    const std::filesystem::path file = services.drives.toHost(calibrationPath(kCalibrationFolder, kSettingFileName));
    // The bytes are a view into `text`, which must stay alive until the write returns; its size
    // leaves out the terminating null.
    if (platform::writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
        return true;
    }
    services.messages.messageBox(
        {.text = std::string(kSettingFileMessage) + calibrationPath(kCalibrationFolder, kSettingFileName)});
    return false;
}

}  // namespace ostrel::calibration
