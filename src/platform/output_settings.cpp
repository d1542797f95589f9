/*
 * Turns the raw texts of the settings section into flags, a number and strings, without ever
 * failing: a text it cannot use leaves its default in place and adds a line to `problems`. Reading
 * the file is kept apart from interpreting it, so the parser works on plain strings. Both format
 * lists go through one word splitter, each with its own callback that sets flags and says whether
 * it knows the word. The check for missing DICOM values comes last because it depends on those
 * flags and on the parsed values.
 */
#include "output_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "profile.h"
#include "settings_text.h"

namespace ostrel::platform {
namespace {

// Longer values are cut to this length by profileString, not refused.
constexpr std::size_t kMaxValueChars = 1024;

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string where(std::string_view key) {
    return "console.ini [Output] " + std::string(key) + ": ";
}

// The words of a format list: raw, tiff and dicom, each through `take`; other words are told once each.
template <class Take>
void parseFormatWords(std::string_view key, std::string_view list, OutputSettings& settings, Take take) {
    std::vector<std::string> reported;
    std::size_t start = 0;
    // With `<=`, an empty list or one ending in a comma gives a last empty word, which is skipped.
    // For "raw," the second round has start 4 and end 4, then start becomes 5 and the loop ends.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string word = trimmedValue(list.substr(start, end - start));
        const std::string lower = lowerCase(word);
        start = end + 1;
        // `take` must return true for each word it knows, even one that sets nothing, or the word
        // is reported as a problem.
        if (lower.empty() || take(lower)) {
            continue;
        }
        // Compared in lower case, so "Png,PNG" gives one line, showing the first spelling.
        if (std::find(reported.begin(), reported.end(), lower) == reported.end()) {
            reported.push_back(lower);
            settings.problems.push_back(where(key) + "\"" + word + "\" is not raw, tiff or dicom; it is ignored");
        }
    }
}

void parseLinear(std::string_view list, OutputSettings& settings) {
    parseFormatWords("Linear", list, settings, [&](const std::string& word) {
        bool* wanted = word == "raw"     ? &settings.linearRaw
                       : word == "tiff"  ? &settings.linearTiff
                       : word == "dicom" ? &settings.linearDicom
                                         : nullptr;
        if (wanted != nullptr) {
            *wanted = true;
        }
        return wanted != nullptr;
    });
}

void parseFormats(std::string_view list, OutputSettings& settings) {
    parseFormatWords("Formats", list, settings, [&](const std::string& word) {
        if (word == "tiff") {
            settings.tiff = true;
        } else if (word == "dicom") {
            settings.dicom = true;
        }
        // "raw" sets no flag here but has to be accepted, otherwise the default Formats=raw would
        // be reported.
        return word == "raw" || word == "tiff" || word == "dicom";  // raw is always written
    });
}

// A plain decimal number ("0.139"), read the same in every locale.
std::optional<double> positiveNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The whole text must be consumed: "0.139mm" stops at the "m", "1e-1" at the "e" because the
    // fixed format takes no exponent, and "0,139" at the comma. from_chars also accepts "inf" and
    // "nan", hence the isfinite test.
    if (error != std::errc() || stop != end || !std::isfinite(value) || value <= 0.0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

OutputSettings parseOutputSettings(const OutputSettingTexts& texts) {
    OutputSettings settings;
    parseFormats(texts.formats, settings);
    parseLinear(texts.linear, settings);

    const std::string compression = lowerCase(trimmedValue(texts.tiffCompression));
    if (compression == "deflate") {
        settings.tiffDeflate = true;
    } else if (!compression.empty() && compression != "none") {
        settings.problems.push_back(where("TiffCompression") + "\"" + trimmedValue(texts.tiffCompression) +
                                    "\" is not none or deflate; none is used");
    }

    // An empty pitch is simply unset and gives no line here. An unusable one such as "abc" is
    // reported here and, if DICOM is wanted, counts as missing below too.
    if (const std::string pitch = trimmedValue(texts.pixelPitchMm); !pitch.empty()) {
        settings.pixelPitchMm = positiveNumber(pitch);
        if (!settings.pixelPitchMm) {
            settings.problems.push_back(where("PixelPitchMm") + "\"" + pitch +
                                        "\" is not a positive number of millimetres such as 0.139");
        }
    }
    settings.patientOrientation = trimmedValue(texts.patientOrientation);
    settings.imageLaterality = trimmedValue(texts.imageLaterality);
    settings.institutionName = trimmedValue(texts.institutionName);
    settings.uidRoot = trimmedValue(texts.uidRoot);

    // The DICOM flags stay set even when values are missing, so a caller has to look at
    // `dicomMissing` as well. Orientation and laterality are tested only for being empty; their
    // content is not checked here.
    if (settings.dicom || settings.linearDicom) {
        std::vector<std::string_view> missing;
        if (!settings.pixelPitchMm) {
            missing.push_back("PixelPitchMm");
        }
        if (settings.patientOrientation.empty()) {
            missing.push_back("PatientOrientation");
        }
        if (settings.imageLaterality.empty()) {
            missing.push_back("ImageLaterality");
        }
        for (std::string_view key : missing) {
            // The separator goes in front of each key but the first, so the list never ends in a
            // comma.
            settings.dicomMissing += (settings.dicomMissing.empty() ? "" : ", ") + std::string(key);
        }
        if (!settings.dicomMissing.empty()) {
            settings.problems.push_back("No DICOM file is written: console.ini [Output] needs " +
                                        settings.dicomMissing);
        }
    }
    return settings;
}

OutputSettings readOutputSettings(const std::filesystem::path& file) {
    const auto value = [&](std::string_view key) {
        return profileString(file, kOutputSection, key, "", kMaxValueChars);
    };
    // The order must follow the fields of OutputSettingTexts, with Linear last: all are strings,
    // so a swapped pair would still compile. Each call reads the file anew.
    return parseOutputSettings({value("Formats"), value("TiffCompression"), value("PixelPitchMm"),
                                value("PatientOrientation"), value("ImageLaterality"), value("InstitutionName"),
                                value("UidRoot"), value("Linear")});
}

// The leading line break sets the section off from text it is appended to. Parsing these values
// gives the same settings as an absent section, so a change to a default belongs in both places.
std::string defaultOutputSection() {
    return "\n[Output]\n"
           "; Files written beside each raw image: raw, tiff, dicom, comma separated (e.g. raw,tiff,dicom).\n"
           "; The raw file is always written, even when raw is left out.\n"
           "Formats=raw\n"
           "; none or deflate\n"
           "TiffCompression=none\n"
           "; DICOM is written only with the panel's pixel pitch in millimetres, the patient orientation\n"
           "; (rows, then columns, from A P R L H F, such as L\\F) and the image laterality (R, L, B or U).\n"
           "PixelPitchMm=\n"
           "PatientOrientation=\n"
           "ImageLaterality=\n"
           "InstitutionName=\n"
           "; Your organisation's registered DICOM UID root; empty: the default root.\n"
           "UidRoot=\n"
           "; The linear image (gain, offset and bad pixels corrected, not post-processed) beside each saved\n"
           "; image as <name>_linear.raw, .tif or .dcm (DICOM \"for processing\"): raw, tiff, dicom; empty: none.\n"
           "Linear=\n";
}

}  // namespace ostrel::platform
