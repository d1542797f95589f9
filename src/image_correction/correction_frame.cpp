/*
 * Gives each kernel status a fixed English phrase. The switch has no default, so a compiler that
 * warns about unhandled enumerators can point out a status added without a text. The phrases are
 * string literals: they stay valid for the whole run and the caller must not free them.
 */
#include "correction_frame.h"

namespace ostrel::image_correction {

const char* statusText(CorrectionStatus status) {
    switch (status) {
        case CorrectionStatus::Done:
            return "done";
        case CorrectionStatus::FrameTooShort:
            return "frame shorter than 3072 x 3072 pixels";
        case CorrectionStatus::ReferenceTooShort:
            return "reference frame shorter than 3072 x 3072 pixels";
        case CorrectionStatus::InvalidArgument:
            return "argument out of range";
        case CorrectionStatus::ReferencesUnusable:
            return "bright and dark references give no usable gain";
        case CorrectionStatus::NotPrepared:
            return "correction not prepared";
        case CorrectionStatus::MapMissing:
            return "bad pixel map missing or unreadable";
        case CorrectionStatus::MapWrongSize:
            return "bad pixel map has the wrong size";
        case CorrectionStatus::MapInvalid:
            return "bad pixel map holds values other than 0 and 1";
        case CorrectionStatus::OutOfMemory:
            return "out of memory";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the result is never
    // null.
    return "unknown status";
}

}  // namespace ostrel::image_correction
