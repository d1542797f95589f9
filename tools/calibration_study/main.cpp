// What averaged references and gain between levels leave on flat frames of the simulated panel, whose response
// is known: references of N = 1, 4 and 16 frames, and a graded set whose lower references take more readouts
// (16 at the top, up to 256 at the bottom); flats at doses between and beyond them, each corrected with the
// nearest level and with the gain between levels, measured as `ostrel-cli quality` measures (linear images, two
// flats per dose). Prints a Markdown table; the scratch folder receives the calibration sets.
//
//   ostrel-calibration-study SCRATCH [NON_LINEARITY]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bright_level.h"
#include "bright_list.h"
#include "calibration_paths.h"
#include "calibration_set.h"
#include "file_io.h"
#include "flat_quality.h"
#include "frame_builder.h"
#include "frame_files.h"
#include "frame_geometry.h"
#include "image_correction.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// The mean signal at which the most sensitive pixels of the simulated panel reach full scale; doses are given
// as fractions of it.
constexpr double kSaturationSignal = 12500.0;
constexpr double kReferenceDoses[] = {0.05, 0.30, 0.58, 0.95};
constexpr double kFlatDoses[] = {0.10, 0.20, 0.35, 0.45, 0.70, 0.80, 0.90};
constexpr int kSeries[] = {1, 4, 16};
constexpr std::uint64_t kSeed = 7;

// The graded set: a reference's quantum noise falls as 1 / sqrt(signal x readouts), so each level takes 16
// readouts times the next power of two at or above (top level / its level), at most 256; the dark takes what the
// lowest level takes, since its noise weighs most there.
constexpr int kGradedTop = 16;
constexpr int kGradedMost = 256;
const char* const kGradedName = "graded";

int gradedReadouts(double dose) {
    const double top = kReferenceDoses[std::size(kReferenceDoses) - 1];
    int factor = 1;
    while (factor * dose < top && kGradedTop * factor < kGradedMost) {
        factor *= 2;
    }
    return kGradedTop * factor;
}

bool writeFrame(const fs::path& file, std::span<const std::uint16_t> pixels) {
    return platform::writeFileAtomically(file, calibration::frameBytes(pixels));
}

fs::path setFolder(const fs::path& scratch, int n) {
    return scratch / ("N" + std::to_string(n));
}

fs::path gradedFolder(const fs::path& scratch) {
    return scratch / kGradedName;
}

bool writeBrightList(const fs::path& folder, const calibration::BrightList& list) {
    const std::string text = calibration::brightListText(list);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return platform::writeFileAtomically(folder / calibration::kBrightListFileName, {bytes, text.size()});
}

// Captures a dark and each reference level as one series, storing the means of its first 1, 4 and 16 readouts
// and, in the graded set, of its first gradedReadouts(level).
bool captureReferences(sim::FrameBuilder& builder, const fs::path& scratch, double bend) {
    std::vector<calibration::BrightList> lists(std::size(kSeries));
    calibration::BrightList gradedList;
    std::uint64_t index = 1000;
    struct Level {
        double signal;
        int graded;
    };
    std::vector<Level> levels{{0.0, gradedReadouts(kReferenceDoses[0])}};
    for (const double dose : kReferenceDoses) {
        levels.push_back({dose * kSaturationSignal, gradedReadouts(dose)});
    }
    std::vector<std::uint16_t> frame(kFramePixels);
    std::vector<std::uint16_t> mean(kFramePixels);
    for (const Level& level : levels) {
        const double signal = level.signal;
        const int graded = level.graded;
        image_correction::FrameSum sum;
        const int readouts = std::max(kSeries[std::size(kSeries) - 1], graded);
        // Readout indices keep the sets of N = 1, 4 and 16 as they were before the graded set came.
        std::uint64_t extraIndex = 100000 + index * 1000;
        for (int k = 1; k <= readouts; ++k) {
            sim::FrameRequest request;
            request.seed = kSeed;
            request.frameIndex = k <= kSeries[std::size(kSeries) - 1] ? index++ : extraIndex++;
            request.kind = signal == 0.0 ? sim::FrameKind::Dark : sim::FrameKind::Exposure;
            request.signalAdu = signal;
            request.nonLinearity = bend;
            builder.buildFrame(request, frame);
            sum.add(frame);
            const auto store = [&](const fs::path& folder, calibration::BrightList& list) {
                sum.mean(mean);
                const std::string name = signal == 0.0 ? std::string(calibration::kDarkFileName)
                                                       : calibration::brightFileName(calibration::BrightLevel(mean));
                if (!writeFrame(folder / name, mean)) {
                    std::cerr << "cannot write " << (folder / name) << '\n';
                    return false;
                }
                if (signal != 0.0) {
                    list.add(name);
                }
                return true;
            };
            for (std::size_t s = 0; s < std::size(kSeries); ++s) {
                if (kSeries[s] == k && !store(setFolder(scratch, k), lists[s])) {
                    return false;
                }
            }
            if (graded == k && !store(gradedFolder(scratch), gradedList)) {
                return false;
            }
        }
        std::cerr << "references at signal " << signal << " done (" << readouts << " readouts)\n";
    }
    for (std::size_t s = 0; s < std::size(kSeries); ++s) {
        if (!writeBrightList(setFolder(scratch, kSeries[s]), lists[s])) {
            return false;
        }
    }
    return writeBrightList(gradedFolder(scratch), gradedList);
}

struct Figures {
    double pattern = 0;
    double lowFrequency = 0;
    double noise = 0;
};

Figures measure(const std::vector<std::vector<std::uint16_t>>& flats, cli::CalibrationSet& set) {
    correction::ChainSwitches switches;
    switches.badPixelCorrection = false;  // outliers are counted and left out by the measure itself
    std::vector<std::vector<std::uint16_t>> linear(flats.size());
    for (std::size_t k = 0; k < flats.size(); ++k) {
        std::vector<std::uint16_t> frame = flats[k];
        if (auto error = set.correct(frame, switches, &linear[k])) {
            std::cerr << *error << '\n';
            std::exit(1);
        }
    }
    const std::vector<std::span<const std::uint16_t>> spans(linear.begin(), linear.end());
    const auto result = cli::measureFlat(spans, {});
    const auto& q = std::get<cli::FlatQuality>(result);
    return {q.fixedPatternPercent, q.lowFrequencyRmsPercent, q.noise.value_or(0)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: ostrel-calibration-study SCRATCH [NON_LINEARITY]\n";
        return 2;
    }
    const fs::path scratch = argv[1];
    const double bend = argc > 2 ? std::atof(argv[2]) : 0.1;
    std::vector<fs::path> folders;
    std::vector<std::string> labels;
    for (const int n : kSeries) {
        folders.push_back(setFolder(scratch, n));
        labels.push_back(std::to_string(n));
    }
    folders.push_back(gradedFolder(scratch));
    labels.push_back(kGradedName);
    for (const auto& folder : folders) {
        fs::create_directories(folder);
    }
    sim::FrameBuilder builder;
    // A scratch folder that already holds the sets (same arguments) is measured again without capturing.
    if (!fs::exists(folders.back() / calibration::kBrightListFileName) && !captureReferences(builder, scratch, bend)) {
        return 1;
    }
    std::vector<std::unique_ptr<cli::CalibrationSet>> nearest;
    std::vector<std::unique_ptr<cli::CalibrationSet>> between;
    for (const auto& folder : folders) {
        nearest.push_back(std::make_unique<cli::CalibrationSet>(folder));
        between.push_back(std::make_unique<cli::CalibrationSet>(folder));
        between.back()->setGainInterpolation(calibration::GainInterpolation::Linear);
    }
    std::cout << "| dose | dose level | N | nearest: pattern | nearest: low-frequency | between: pattern | "
                 "between: low-frequency | noise |\n|---|---|---|---|---|---|---|---|\n";
    std::uint64_t index = 5000;
    for (const double dose : kFlatDoses) {
        std::vector<std::vector<std::uint16_t>> flats;
        for (int k = 0; k < 2; ++k) {
            sim::FrameRequest request;
            request.seed = kSeed;
            request.frameIndex = index++;
            request.signalAdu = dose * kSaturationSignal;
            request.nonLinearity = bend;
            flats.push_back(builder.buildFrame(request));
        }
        const int level = image_correction::DoseLevel(flats[0]).value_or(0);
        for (std::size_t s = 0; s < folders.size(); ++s) {
            const Figures a = measure(flats, *nearest[s]);
            const Figures b = measure(flats, *between[s]);
            char row[256];
            std::snprintf(row, sizeof row,
                          "| %.0f %% | %d | %s | %.3f %% | %.3f %% | %.3f %% | %.3f %% | %.2f / %.2f |\n", dose * 100,
                          level, labels[s].c_str(), a.pattern, a.lowFrequency, b.pattern, b.lowFrequency, a.noise,
                          b.noise);
            std::cout << row << std::flush;
        }
    }
    return 0;
}
