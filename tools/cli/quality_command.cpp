/*
 * Reads all the given frames, measures them together and prints one report. runQuality keeps every
 * frame in memory, because the measurement compares them with each other, and passes views of them
 * to measureFlat. What comes back is either a reason, which goes to the error output, or figures,
 * which go to one of the two printers. Figures that need a second frame may be absent, and each
 * printer has its own way to say so.
 */
#include "quality_command.h"

#include <cstdio>
#include <string>

#include "frame_reading.h"

namespace ostrel::cli {

namespace {

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // With a signed char, bytes from 0x80 up would be negative and wrongly fall under the
        // control character test.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            // Holds the backslash, the u, four hex digits and the closing zero, seven bytes in
            // all.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

// The ratio can be unknown even when the noise is known, since identical frames have a noise of 0.
void printQualityText(std::ostream& out, const FlatQuality& q, const QualityOptions& options) {
    out << "frames: " << q.frames << '\n'
        << "pixels measured: " << q.measured << " (margin " << options.margin << ")\n"
        << "pixels beyond " << fixed(options.thresholdPercent, 1) << " % of the median: " << q.outside << '\n'
        << "mean: " << fixed(q.mean, 2) << '\n'
        << "fixed-pattern non-uniformity: " << fixed(q.fixedPatternPercent, 3) << " %"
        << (q.noise ? "" : " (noise included: give two frames of one exposure to take it out)") << '\n'
        << "noise: " << (q.noise ? fixed(*q.noise, 2) : std::string("unknown (one frame)")) << '\n'
        << "signal-to-noise ratio: " << (q.signalToNoise ? fixed(*q.signalToNoise, 1) : std::string("unknown")) << '\n'
        << "low-frequency residual: " << fixed(q.lowFrequencyRmsPercent, 3) << " % rms, "
        << fixed(q.lowFrequencyMaxPercent, 3) << " % largest (" << options.block << " x " << options.block
        << " blocks)\n";
}

// Absent figures are written as null, so the keys are the same for one frame or many, and a flag
// tells whether the pattern figure still holds the noise.
void printQualityJson(std::ostream& out, const std::vector<std::filesystem::path>& inputs, const FlatQuality& q,
                      const QualityOptions& options) {
    out << "{\"files\": [";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        out << (i == 0 ? "" : ", ") << quoted(inputs[i].string());
    }
    out << "], \"frames\": " << q.frames << ", \"margin\": " << options.margin
        << ", \"threshold_percent\": " << fixed(options.thresholdPercent, 3) << ", \"block\": " << options.block
        << ", \"measured_pixels\": " << q.measured << ", \"outside_threshold\": " << q.outside
        << ", \"mean\": " << fixed(q.mean, 3) << ", \"fixed_pattern_percent\": " << fixed(q.fixedPatternPercent, 4)
        << ", \"fixed_pattern_includes_noise\": " << (q.noise ? "false" : "true")
        << ", \"noise\": " << (q.noise ? fixed(*q.noise, 3) : std::string("null"))
        << ", \"snr\": " << (q.signalToNoise ? fixed(*q.signalToNoise, 2) : std::string("null"))
        << ", \"low_frequency_rms_percent\": " << fixed(q.lowFrequencyRmsPercent, 4)
        << ", \"low_frequency_max_percent\": " << fixed(q.lowFrequencyMaxPercent, 4) << "}\n";
}

int runQuality(const QualityCommandOptions& options, const ToolOutput& output) {
    std::vector<std::vector<std::uint16_t>> frames;
    for (const std::filesystem::path& input : options.inputs) {
        FrameRead frame = readFrame(input);
        // The first unreadable file ends the command with no report, since figures from only some
        // of the frames would not answer for the set asked for.
        if (!frame.ok()) {
            output.error(input.string(), frame.error);
            return kExitFailed;
        }
        frames.push_back(std::move(frame.pixels));
    }
    // The views point into the frames' own buffers, so they are made once all frames are loaded,
    // and the frames must outlive the measurement.
    const std::vector<std::span<const std::uint16_t>> spans(frames.begin(), frames.end());
    const auto measured = measureFlat(spans, options.measure);
    if (const auto* reason = std::get_if<std::string>(&measured)) {
        output.error("quality", *reason);
        return kExitFailed;
    }
    const FlatQuality& q = std::get<FlatQuality>(measured);
    if (options.json) {
        printQualityJson(output.out, options.inputs, q, options.measure);
    } else {
        printQualityText(output.out, q, options.measure);
    }
    output.out.flush();
    return kExitOk;
}

}  // namespace ostrel::cli
