// The [Output] section: a table of values as operators write them, and the section a new settings file gets.
#include "output_settings.h"

#include <gtest/gtest.h>

#include "console_settings.h"
#include "profile.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

// One row of the table: the texts as typed in, then the expected fields of the parsed result.
// There is no column for raw, as the raw file does not depend on the list: the row that leaves it
// out still parses without a problem.
struct OutputCase {
    const char* name;
    OutputSettingTexts texts;
    bool tiff;
    bool dicom;
    bool deflate;
    // Empty means no usable pitch was given. It is compared as an optional, so a missing pitch and
    // a wrong pitch both fail the row.
    std::optional<double> pitch;
    // The keys a DICOM file still needs, joined with a comma and a blank in a fixed order. It
    // stays empty when nothing is missing, and also when DICOM was not asked for.
    std::string dicomMissing;
    // Compared as a whole, so a message too many, a missing one or a changed order fails the row.
    std::vector<std::string> problems;
};

// The three values that together leave dicomMissing empty. The doubled backslash is C++ escaping:
// the text itself is the three characters L, backslash, F.
const OutputSettingTexts kDicomReady{
    .formats = "raw,dicom", .pixelPitchMm = "0.139", .patientOrientation = "L\\F", .imageLaterality = "U"};

// Changes only the pitch of a complete set, so a key reported as missing afterwards can only be
// due to that pitch.
OutputSettingTexts dicomReadyWith(std::string pitch) {
    OutputSettingTexts texts = kDicomReady;
    texts.pixelPitchMm = std::move(pitch);
    return texts;
}

// The tail of the message. It starts with the quote that closes the refused text, so the test puts
// the key, an opening quote and the bad value in front of it.
const std::string kBadPitch = "\" is not a positive number of millimetres such as 0.139";

// Fields that a row does not name stay empty texts, which must parse without a problem of their
// own. In "raw,png, PNG,tiff,jpeg" the word png is told once in its first spelling, since PNG is
// the same word in another case; jpeg follows in list order, and tiff between them still counts.
// An unknown compression falls back to none, but leaves TIFF switched on.
const OutputCase kCases[] = {
    {"nothing set is raw only", {}, false, false, false, std::nullopt, "", {}},
    {"raw", {.formats = "raw"}, false, false, false, std::nullopt, "", {}},
    {"all three, any case, blanks",
     {.formats = " RAW, Tiff ,\tdicom ",
      .pixelPitchMm = " 0.139 ",
      .patientOrientation = "L\\F",
      .imageLaterality = "U"},
     true,
     true,
     false,
     0.139,
     "",
     {}},
    {"raw left out, empty words", {.formats = ",tiff,,"}, true, false, false, std::nullopt, "", {}},
    {"unknown words told once each",
     {.formats = "raw,png, PNG,tiff,jpeg"},
     true,
     false,
     false,
     std::nullopt,
     "",
     {"console.ini [Output] Formats: \"png\" is not raw, tiff or dicom; it is ignored",
      "console.ini [Output] Formats: \"jpeg\" is not raw, tiff or dicom; it is ignored"}},
    {"deflate in any case", {.formats = "tiff", .tiffCompression = "Deflate"}, true, false, true, std::nullopt, "", {}},
    {"none", {.formats = "tiff", .tiffCompression = "none"}, true, false, false, std::nullopt, "", {}},
    {"unknown compression",
     {.formats = "tiff", .tiffCompression = "lzw"},
     true,
     false,
     false,
     std::nullopt,
     "",
     {"console.ini [Output] TiffCompression: \"lzw\" is not none or deflate; none is used"}},
    {"pitch without dicom is kept for TIFF",
     {.formats = "tiff", .pixelPitchMm = "0.2"},
     true,
     false,
     false,
     0.2,
     "",
     {}},
    {"dicom with nothing it needs",
     {.formats = "dicom"},
     false,
     true,
     false,
     std::nullopt,
     "PixelPitchMm, PatientOrientation, ImageLaterality",
     {"No DICOM file is written: console.ini [Output] needs PixelPitchMm, PatientOrientation, ImageLaterality"}},
    {"dicom without laterality",
     {.formats = "dicom", .pixelPitchMm = "0.139", .patientOrientation = "L\\F"},
     false,
     true,
     false,
     0.139,
     "ImageLaterality",
     {"No DICOM file is written: console.ini [Output] needs ImageLaterality"}},
};

TEST(OutputSettingsTest, ParsesTheTable) {
    for (const OutputCase& c : kCases) {
        const OutputSettings s = parseOutputSettings(c.texts);
        EXPECT_EQ(s.tiff, c.tiff) << c.name;
        EXPECT_EQ(s.dicom, c.dicom) << c.name;
        EXPECT_EQ(s.tiffDeflate, c.deflate) << c.name;
        // This is an exact comparison of doubles: the parsed text must give the same value as the
        // literal in the row, with no rounding step in between.
        EXPECT_EQ(s.pixelPitchMm, c.pitch) << c.name;
        EXPECT_EQ(s.dicomMissing, c.dicomMissing) << c.name;
        EXPECT_EQ(s.problems, c.problems) << c.name;
    }
}

TEST(OutputSettingsTest, BadPitchesAreToldAndLeaveDicomUnwritten) {
    // "1e-1", "inf" and "nan" are forms the C library's strtod would take, so the parser has to be
    // stricter than that. "0,139" must not be read as 0, nor "0.139mm" as 0.139. The loop variable
    // is a std::string so that the expected message can be joined with +.
    for (const std::string bad : {"abc", "0", "-0.1", "0,139", "1e-1", "inf", "nan", "0.139mm", "+0.1"}) {
        const OutputSettings s = parseOutputSettings(dicomReadyWith(bad));
        // Tests whether a pitch is present, not its value: a refused text must leave the optional
        // empty rather than holding 0.
        EXPECT_FALSE(s.pixelPitchMm) << bad;
        EXPECT_EQ(s.dicomMissing, "PixelPitchMm") << bad;
        // Two messages in this order: first the refused value, then its consequence, that no DICOM
        // file is written.
        EXPECT_EQ(s.problems,
                  (std::vector<std::string>{"console.ini [Output] PixelPitchMm: \"" + bad + kBadPitch,
                                            "No DICOM file is written: console.ini [Output] needs PixelPitchMm"}))
            << bad;
    }
    // The counter-check: with its pitch untouched the same set raises no problem, so the failures
    // above come from the pitch alone.
    const OutputSettings ready = parseOutputSettings(kDicomReady);
    EXPECT_TRUE(ready.problems.empty());
    EXPECT_EQ(ready.patientOrientation, "L\\F");
    EXPECT_EQ(ready.imageLaterality, "U");
}

TEST(OutputSettingsTest, TheLinearImageIsAskedForOnItsOwnAndNeedsWhatDicomNeeds) {
    // Naming all three formats must not switch on a linear one; the two lists are read separately.
    const OutputSettings none = parseOutputSettings({.formats = "raw,tiff,dicom"});
    EXPECT_FALSE(none.anyLinear());

    // The Linear list follows the same rules as Formats for blanks, case and repeated unknown
    // words, but its message names its own key. It also leaves anyExtra() false, so a caller that
    // wants to know about linear files has to ask anyLinear().
    const OutputSettings some = parseOutputSettings({.linear = " RAW, png,tiff,PNG "});
    EXPECT_TRUE(some.linearRaw);
    EXPECT_TRUE(some.linearTiff);
    EXPECT_FALSE(some.linearDicom);
    EXPECT_FALSE(some.anyExtra());
    EXPECT_EQ(some.problems, std::vector<std::string>{
                                 "console.ini [Output] Linear: \"png\" is not raw, tiff or dicom; it is ignored"});

    // DICOM asked for only through Linear has the same three needs as DICOM asked for through
    // Formats.
    const OutputSettings dicom = parseOutputSettings({.linear = "dicom"});
    EXPECT_TRUE(dicom.linearDicom);
    EXPECT_EQ(dicom.dicomMissing, "PixelPitchMm, PatientOrientation, ImageLaterality");
    // Formats is set back to raw so that Linear is the only list asking for DICOM while the needed
    // values are present.
    OutputSettingTexts ready = kDicomReady;
    ready.formats = "raw";
    ready.linear = "dicom";
    EXPECT_EQ(parseOutputSettings(ready).dicomMissing, "");
}

TEST(OutputSettingsTest, ANewSettingsFileStatesTheDefaultsAndReadsAsRawOnly) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "console.ini";
    // The file does not exist yet, so this load has to create it as well as return the defaults.
    const ConsoleSettings settings = loadConsoleSettings(file);
    ASSERT_TRUE(settings.ok()) << settings.error;
    EXPECT_FALSE(settings.output.anyExtra());
    EXPECT_TRUE(settings.output.problems.empty());
    // The "?" is what a missing key would give. Getting "raw" therefore shows that the key is
    // really in the file, not just defaulted on reading.
    EXPECT_EQ(profileString(file, "Output", "Formats", "?"), "raw");
    EXPECT_EQ(profileString(file, "Output", "TiffCompression", "?"), "none");
    // An empty result here means the key is written with no value; a key left out of the new file
    // would give "?".
    for (const char* key :
         {"PixelPitchMm", "PatientOrientation", "ImageLaterality", "InstitutionName", "UidRoot", "Linear"}) {
        EXPECT_EQ(profileString(file, "Output", key, "?"), "") << key;
    }
    // The explanation for operators is looked for in the raw text, because a profile read returns
    // only values.
    const std::string text = test::readText(file);
    EXPECT_NE(text.find("The raw file is always written"), std::string::npos) << text;
    // The console's own keys are still where they were.
    EXPECT_EQ(profileString(file, "Console", "LinkPassword", ""), "9974");
}

TEST(OutputSettingsTest, AnExistingFileIsReadAtStartUp) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "console.ini";
    // The section and the first key are in lower case on purpose: both must be found whatever
    // their case. TiffCompression is left out so that the check on the file's text below can tell
    // whether loading adds missing keys.
    test::writeText(file,
                    "[Console]\nDriveRoot=drives/C\n[output]\nformats=raw,tiff,dicom\nPixelPitchMm=0.15\n"
                    "PatientOrientation=P\\F\nImageLaterality=L\nInstitutionName=St. Elsewhere\n"
                    "UidRoot=1.2.3.4\n");
    const ConsoleSettings settings = loadConsoleSettings(file);
    ASSERT_TRUE(settings.ok()) << settings.error;
    EXPECT_TRUE(settings.output.tiff);
    EXPECT_TRUE(settings.output.dicom);
    EXPECT_EQ(settings.output.pixelPitchMm, 0.15);
    EXPECT_EQ(settings.output.patientOrientation, "P\\F");
    EXPECT_EQ(settings.output.imageLaterality, "L");
    EXPECT_EQ(settings.output.institutionName, "St. Elsewhere");
    EXPECT_EQ(settings.output.uidRoot, "1.2.3.4");
    EXPECT_TRUE(settings.output.problems.empty());
    EXPECT_EQ(test::readText(file).find("TiffCompression"), std::string::npos) << "an existing file is not rewritten";

    // A file without the section is the raw-only console it always was.
    test::writeText(file, "[Console]\nDriveRoot=drives/C\n");
    // The load reads the file again, so nothing from the richer settings above may carry over.
    EXPECT_FALSE(loadConsoleSettings(file).output.anyExtra());
}

}  // namespace
}  // namespace ostrel::platform
