/*
 * Declares the tool's command line with CLI11, each subcommand's options bound to local structs,
 * then parses argv into them and calls the run function of the subcommand that was chosen. Two
 * scans of argv come before the parser, so that a mistyped subcommand or option is reported ahead
 * of any parser complaint. Options that need translating, such as the --no flags, format names,
 * window and crop, land in plain locals and are folded into the structs after the parse. A
 * rejected command line gives one line on err and kExitUsage; a subcommand's own return value
 * becomes the exit status.
 */
#include "run_tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "archive_commands.h"
#include "average_command.h"
#include "bpm_command.h"
#include "convert_command.h"
#include "correct_command.h"
#include "info_command.h"
#include "number_checks.h"
#include "png_preview.h"
#include "quality_command.h"
#include "tool_output.h"
#include "write_settings.h"

#ifndef OSTREL_VERSION
// Must be a string literal: the version flag below joins it to the neighbouring " " at compile
// time.
#define OSTREL_VERSION "unknown"
#endif

namespace ostrel::cli {

namespace {

// The parser keeps references to the fields and fills them during the parse, so `settings` must
// outlive it. No option is marked as required here, because only DICOM output needs some of them;
// missingForFormat tests that once the format is known.
void addWriteOptions(CLI::App& command, WriteSettings& settings) {
    // Bound to an optional, which stays empty unless the option is given; missingForFormat reads
    // the absence from that.
    command.add_option("--pitch", settings.pixelPitchMm, "Pixel pitch in millimetres (TIFF resolution, DICOM spacing)")
        ->check(positiveReal("FLOAT"));
    command.add_option("--orientation", settings.patientOrientation, "DICOM patient orientation, e.g. L\\F");
    command.add_option("--laterality", settings.imageLaterality, "DICOM image laterality: R, L, B or U");
    command.add_option("--patient-name", settings.patientName, "DICOM patient's name (Family^Given)");
    command.add_option("--patient-id", settings.patientId, "DICOM patient ID");
    command.add_option("--uid-root", settings.uidRoot, "DICOM UID root of the site (digits and dots)");
}

// Any name but "tiff" and "dicom" falls through to Raw. The IsMember check on --format has already
// refused everything except raw, tiff and dicom, so the last line stands for "raw". A new format
// needs an entry in both places.
image_files::ImageFormat formatNamed(const std::string& name) {
    if (name == "tiff") {
        return image_files::ImageFormat::Tiff;
    }
    if (name == "dicom") {
        return image_files::ImageFormat::Dicom;
    }
    return image_files::ImageFormat::Raw;
}

// The first option that neither the tool nor the chosen subcommand knows. The parser would otherwise report a
// missing argument first, which sends a user with a typo in the wrong direction.
std::optional<std::string> unknownOption(const CLI::App& app, int argc, const char* const* argv) {
    // Options are looked up in the tool itself until a bare word names a subcommand. In `-q info
    // --json`, -q is found in the tool, `info` switches the lookup, and --json is then found in
    // info.
    const CLI::App* command = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string_view token = argv[i];
        // By convention whatever follows "--" is positional, even if it starts with a dash.
        if (token == "--") {
            break;
        }
        if (command == &app && !token.starts_with('-')) {
            // The empty filter lists every registered subcommand. Without an argument the call
            // would list only the parsed ones, and nothing has been parsed at this point.
            for (const CLI::App* sub : app.get_subcommands({})) {
                if (sub->get_name() == token) {
                    command = sub;
                }
            }
            continue;
        }
        // Values such as "--bright -300" are numbers, not options.
        if (token.size() < 2 || token[0] != '-' || std::isdigit(static_cast<unsigned char>(token[1])) != 0) {
            continue;
        }
        // "--pitch=0.14" is looked up as "--pitch". Without an equals sign find returns npos and
        // substr keeps the whole token.
        const std::string name(token.substr(0, token.find('=')));
        // The no_throw lookup gives null for an unknown name, where get_option would throw. The
        // tool's own options count as known after the subcommand too, which leaves the decision on
        // them to the parser.
        if (command->get_option_no_throw(name) == nullptr && app.get_option_no_throw(name) == nullptr) {
            return name;
        }
    }
    return std::nullopt;
}
}  // namespace

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Ostrel Master's offline tool: corrects, converts and measures panel frames, and talks to the archive.",
        std::string(kToolName)};
    app.set_version_flag("--version", std::string(kToolName) + " " OSTREL_VERSION);
    // Exactly one subcommand must be given. The dispatch at the end relies on this when it runs
    // info without testing for it.
    app.require_subcommand(1);
    // One variable behind the tool's flag and those of the subcommands, so -q works before and
    // after the subcommand's name. A flag that isn't given doesn't touch it.
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "No progress lines on stderr");

    CorrectOptions correct;
    std::string correctFormat = "raw";
    WriteSettings correctWrite;
    CLI::App* correctCommand =
        app.add_subcommand("correct", "Correct frames with a calibration folder, as the console saves them");
    correctCommand->add_option("RAW", correct.inputs, "Frame files (.raw, .tif, .dcm)")->required();
    correctCommand
        ->add_option("--calibration", correct.calibrationFolder,
                     "Folder with DARK.raw, Bright_List.txt, the BRIGHT_*.raw frames and BPM.raw")
        ->required();
    correctCommand->add_option("-o,--output", correct.outputFolder, "Existing folder for the corrected files")
        ->required();
    // CorrectOptions holds positive switches while the flags are negative, so they are collected
    // here and inverted after the parse.
    bool noGain = false;
    bool noOffset = false;
    bool noBpm = false;
    correctCommand->add_flag("--no-gain", noGain, "Gain Correction off");
    correctCommand->add_flag("--no-offset", noOffset, "Offset Correction off");
    correctCommand->add_flag("--no-bpm", noBpm, "BPM Correction off");
    correctCommand->add_flag("--gfilter", correct.gFilter, "G-Filter on (3 x 3 median)");
    correctCommand->add_flag("--interpolate", correct.interpolate,
                             "Gain between the two bright levels around the frame's dose level");
    correctCommand->add_flag("--linear", correct.linear,
                             "Write the linear image: gain, offset and bad pixels, no G-Filter or post-processing");
    correctCommand->add_option("--rotate", correct.rotationDegrees, "Clockwise rotation in degrees")
        ->check(CLI::IsMember({0, 90, 180, 270}));
    correctCommand->add_option("--format", correctFormat, "Output format (raw: the console's file)")
        ->check(CLI::IsMember({"raw", "tiff", "dicom"}));
    correctCommand->add_flag("-q,--quiet", quiet, "No progress lines on stderr");
    addWriteOptions(*correctCommand, correctWrite);

    BpmOptions bpm;
    CLI::App* bpmCommand = app.add_subcommand("bpm", "Make the bad pixel map of a bright and a dark frame");
    bpmCommand->add_option("BRIGHT", bpm.bright, "Bright frame")->required();
    bpmCommand->add_option("DARK", bpm.dark, "Dark frame")->required();
    bpmCommand->add_option("-o,--output", bpm.output, "Map file to write (BPM.raw format)")->required();
    // capture_default_str reads the bound variable at this moment, so the help shows the value the
    // struct starts with. It has to be called before the parse changes that value.
    bpmCommand->add_option("--high", bpm.thresholds.brightHigh, "Bright upper percentage")
        ->capture_default_str()
        ->check(realBetween("FLOAT", 0, 100));
    bpmCommand->add_option("--low", bpm.thresholds.brightLow, "Bright lower percentage")
        ->capture_default_str()
        ->check(realBetween("FLOAT", 0, 100));
    bpmCommand->add_option("--dark-high", bpm.thresholds.darkHigh, "Dark upper bound")
        ->capture_default_str()
        ->check(wholeBetween("UINT", 0, 65535));
    bpmCommand->add_option("--dark-low", bpm.thresholds.darkLow, "Dark lower bound")
        ->capture_default_str()
        ->check(wholeBetween("UINT", 0, 65535));

    bpmCommand->add_flag("-q,--quiet", quiet, "No progress lines on stderr");

    ConvertOptions convert;
    WriteSettings convertWrite;
    CLI::App* convertCommand =
        app.add_subcommand("convert", "Convert a frame between raw, TIFF, DICOM and a PNG preview (by extension)");
    convertCommand->add_option("IN", convert.input, "Frame file (.raw, .tif, .tiff, .dcm)")->required();
    convertCommand->add_option("-o,--output", convert.output, "File to write (.raw, .tif, .tiff, .dcm, .png)")
        ->required();
    convertCommand->add_option("--bright", convert.display.brightValue, "PNG: brightness offset")
        ->capture_default_str()
        ->check(wholeBetween("INT", -16383, 16383));
    convertCommand->add_option("--shift", convert.display.normalizationShift, "PNG: right shift of the values")
        ->capture_default_str()
        ->check(wholeBetween("INT", 0, 8));
    convertCommand->add_option("--contrast", convert.display.contrastValue, "PNG: contrast in percent")
        ->capture_default_str()
        ->check(wholeBetween("INT", -100, 100));
    // These zeros are no default window: they are used only when --window-centre was given, which
    // the dispatch tests by the option's count.
    int windowCentre = 0;
    int windowWidth = 0;
    std::vector<int> crop;
    CLI::Option* centreOption =
        convertCommand->add_option("--window-centre", windowCentre, "PNG: centre of a window on the raw values")
            ->check(wholeBetween("INT", 0, 65535));
    CLI::Option* widthOption =
        convertCommand->add_option("--window-width", windowWidth, "PNG: width of a window on the raw values")
            ->check(wholeBetween("INT", 1, 65536));
    // Each option needs the other, so a centre without a width, or the reverse, is a parse error.
    // That is why the dispatch can test just one of them.
    centreOption->needs(widthOption);
    widthOption->needs(centreOption);
    // A window is either stated or measured from the values; giving both is refused by the parser.
    convertCommand
        ->add_flag("--window-auto", convert.preview.percentileWindow,
                   "PNG: a window from the 1st to the 99th percentile of the values")
        ->excludes(centreOption)
        ->excludes(widthOption);
    convertCommand->add_flag("--invert", convert.preview.mapping.invert, "PNG: white for low values");
    // The parser takes four numbers or reports an error, so `crop` ends up with four entries, or
    // none when the option is absent. The range applies to each number alone and lets a width or
    // height of 0 through, which the dispatch refuses.
    convertCommand->add_option("--crop", crop, "PNG: only COLUMN ROW WIDTH HEIGHT of the frame")
        ->expected(4)
        ->check(wholeBetween("INT", 0, 3072));
    addWriteOptions(*convertCommand, convertWrite);
    convertCommand->add_flag("-q,--quiet", quiet, "No progress lines on stderr");

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "Size, statistics, dose level and bright level of frames");
    infoCommand->add_option("FILE", info.inputs, "Frame files (.raw, .tif, .dcm)")->required();
    infoCommand->add_flag("--json", info.json, "One JSON array instead of text blocks");
    infoCommand->add_flag("-q,--quiet", quiet, "No progress lines on stderr");

    AverageOptions average;
    CLI::App* averageCommand =
        app.add_subcommand("average", "The rounded mean of several frames, as an averaged calibration frame");
    averageCommand->add_option("FILE", average.inputs, "Frame files (.raw, .tif, .dcm)")->required();
    averageCommand->add_option("-o,--output", average.output, "Frame file to write (raw, or TIFF by .tif)")->required();
    averageCommand->add_flag("-q,--quiet", quiet, "No progress lines on stderr");

    QualityCommandOptions quality;
    CLI::App* qualityCommand = app.add_subcommand(
        "quality", "Non-uniformity, noise and residual of flat frames (two or more of one exposure)");
    qualityCommand->add_option("FLAT", quality.inputs, "Flat frame files (.raw, .tif, .dcm)")->required();
    qualityCommand->add_flag("--json", quality.json, "One JSON object instead of text");
    qualityCommand->add_option("--margin", quality.measure.margin, "Pixels left out at every edge")
        ->capture_default_str()
        ->check(wholeBetween("INT", 0, 1535));
    qualityCommand
        ->add_option("--threshold", quality.measure.thresholdPercent,
                     "Percent from the median beyond which a pixel is counted and left out")
        ->capture_default_str()
        ->check(positiveReal("FLOAT"));
    qualityCommand->add_option("--block", quality.measure.block, "Side of the blocks of the low-frequency residual")
        ->capture_default_str()
        ->check(wholeBetween("INT", 1, 3072));
    qualityCommand->add_flag("-q,--quiet", quiet, "No progress lines on stderr");

    // The options shared by the subcommands that talk to a DICOM peer. `peer` is bound by
    // reference and must live until the parse is over, as `echo`, `worklist.peer` and `send.peer`
    // do.
    const auto addPeerOptions = [&quiet](CLI::App& command, ArchiveToolOptions& peer) {
        command.add_option("--server", peer.server, "The peer as AE@HOST:PORT")->required();
        command.add_option("--aet", peer.aeTitle, "Our AE title (default: LocalAeTitle of the settings file)");
        command.add_option("--settings", peer.settingsFile, "Console settings file (default: the console's own)");
        command.add_flag("-q,--quiet", quiet, "No progress lines on stderr");
    };
    ArchiveToolOptions echo;
    CLI::App* echoCommand = app.add_subcommand("echo", "Check that a DICOM server answers (C-ECHO)");
    addPeerOptions(*echoCommand, echo);

    WorklistOptions worklist;
    CLI::App* worklistCommand = app.add_subcommand("worklist", "List the patients scheduled on this station");
    addPeerOptions(*worklistCommand, worklist.peer);
    worklistCommand->add_option("--station", worklist.station, "Scheduled station AE title (default: ours)");
    worklistCommand->add_option("--date", worklist.date, "Scheduled date YYYYMMDD or range (default: any)");
    worklistCommand->add_option("--modality", worklist.modality, "Modality")->capture_default_str();
    worklistCommand->add_flag("--json", worklist.json, "One JSON array instead of tab-separated lines");

    SendOptions send;
    CLI::App* sendCommand = app.add_subcommand("send", "Store DICOM files in an archive (C-STORE)");
    sendCommand->add_option("FILE", send.files, "DICOM files")->required();
    addPeerOptions(*sendCommand, send.peer);
    sendCommand->add_flag("--commit", send.commit, "Also ask for storage commitment; exit 0 only when committed");
    sendCommand
        ->add_option("--commit-port", send.commitPort,
                     "Port for the archive's commitment report on a new association (0: same association)")
        ->check(wholeBetween("PORT", 0, 65535));

    // Otherwise a mistyped subcommand is only told as a missing one.
    const auto known = [&app](std::string_view name) {
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == name) {
                return true;
            }
        }
        return false;
    };
    // Only a bare first word is tested here; with an option in first place the parser words the
    // error. An empty first argument counts as a bare word, since its first character is the
    // terminator, and is reported as unknown.
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
        // The names are written out by hand, so a new subcommand must be added to this text as
        // well.
        err << kToolName << ": unknown subcommand " << argv[1]
            << " (expected correct, bpm, convert, info, average, quality, echo, worklist or send)\n";
        return kExitUsage;
    }
    // Must come after the subcommand test. For `inof --json` the lookup would stay with the tool,
    // which has no --json, and the message would blame the option instead of the misspelt name.
    if (const auto option = unknownOption(app, argc, argv)) {
        err << kToolName << ": unknown option " << *option << " (see " << kToolName << " --help)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 leaves the parse by an exception for --help and --version as well; an exit code of
        // 0 tells these from real errors, and app.exit then prints their text.
        if (e.get_exit_code() == 0) {
            app.exit(e, out, err);  // --help, --version
            return kExitOk;
        }
        std::string reason = e.what();
        std::replace(reason.begin(), reason.end(), '\n', ' ');  // one line, whatever the parser says
        err << kToolName << ": " << reason << " (see " << kToolName << " --help)\n";
        return kExitUsage;
    }
    // Copies the value of `quiet`, so it has to be built after the parse.
    const ToolOutput output{out, err, quiet};

    // An App converts to true when the parser has met its subcommand on the command line.
    if (*correctCommand) {
        correct.gain = !noGain;
        correct.offset = !noOffset;
        correct.badPixels = !noBpm;
        const image_files::ImageFormat format = formatNamed(correctFormat);
        // Tested before any frame is handled, so a DICOM run that lacks its details ends as a
        // usage error instead of failing at the first file.
        if (const auto missing = missingForFormat(format, correctWrite)) {
            output.error("correct", *missing);
            return kExitUsage;
        }
        correct.write = writeOptionsFor(format, correctWrite);
        return runCorrect(correct, output);
    }
    if (*bpmCommand) {
        return runBpm(bpm, output);
    }
    if (*convertCommand) {
        if (centreOption->count() > 0) {
            convert.preview.mapping.window = view::WindowLevel{windowCentre, windowWidth};
        }
        if (crop.size() == 4) {
            if (crop[2] == 0 || crop[3] == 0) {
                output.error("convert", "--crop: the width and height must be at least 1");
                return kExitUsage;
            }
            // Turns a corner and a size into two corners: 100 50 200 80 becomes 100, 50, 300, 130,
            // where 300 and 130 are the first column and row past the crop.
            convert.preview.crop = view::PanelRect{crop[0], crop[1], crop[0] + crop[2], crop[1] + crop[3]};
        }
        // The output's extension picks the format here, there being no --format for convert. When
        // it yields none, `convert.write` stays as constructed, the DICOM test is skipped and
        // runConvert is called all the same.
        const std::optional<image_files::ImageFormat> format = image_files::formatForExtension(convert.output);
        if (format) {
            if (const auto missing = missingForFormat(*format, convertWrite)) {
                output.error("convert", *missing);
                return kExitUsage;
            }
            convert.write = writeOptionsFor(*format, convertWrite);
        }
        return runConvert(convert, output);
    }
    if (*averageCommand) {
        return runAverage(average, output);
    }
    if (*qualityCommand) {
        return runQuality(quality, output);
    }
    if (*echoCommand) {
        return runEcho(echo, output);
    }
    if (*worklistCommand) {
        return runWorklist(worklist, output);
    }
    if (*sendCommand) {
        return runSend(send, output);
    }
    // Only info is left at this point. A new subcommand needs its own test above, or it would run
    // as info.
    return runInfo(info, output);
}

}  // namespace ostrel::cli
