/*
 * Takes one frame through the correction steps in place and returns the matching Normalization
 * index: 7 for a corrected frame, 0 for a pattern frame. The caller supplies the steps that need
 * calibration files through ChainSteps. gainAndOffset must be set, and badPixels too when its
 * switch is on, because neither is tested before the call.
 */
#include "correction_chain.h"

#include "correction_texts.h"
#include "image_correction.h"

namespace ostrel::correction {

namespace ic = image_correction;

int applyCorrectionChain(std::span<std::uint16_t> frame, const ChainSwitches& switches, const ChainSteps& steps) {
    const auto mark = [&](std::string_view step) {
        if (steps.mark) {
            steps.mark(step);
        }
    };
    if (!switches.pattern) {
        steps.gainAndOffset(frame, switches.gainOffsetMode);
        mark("gain and offset");

        if (switches.badPixelCorrection) {
            steps.badPixels(frame);
            mark("bad pixel map");
        }
        if (steps.linear) {
            steps.linear(frame);
        }
        if (switches.gFilter) {
            ic::MedianFilter(frame, 1);
            mark("G-Filter");
        }
        // ran_no (k = 2), sh_val, AV and the rotation, in as few passes over the frame as give the same result.
        ic::postProcess(frame, 2, switches.rotationIndex);
        mark("ran_no, sh_val, AV and rotation");
        return kCorrectedNormalization;
    }
    // postProcess already turns the frame on the other path, so either way it is rotated once.
    ic::MY_Rotate(frame, switches.rotationIndex);
    mark("rotation");
    return kPatternNormalization;
}

}  // namespace ostrel::correction
