/*
 * Both overrides append to one vector of variants, so the order between builds and paints is kept
 * and a test can compare the whole sequence with an expected one.
 */
#pragma once
// DisplayOperations that record each build and paint in the order asked.
#include <ostream>
#include <variant>
#include <vector>

#include "display_operations.h"

namespace ostrel::test {

struct DisplayBuild {
    int band = 0;  // 0..5, or 255 for the whole frame
    int refreshFlag = 0;
    bool operator==(const DisplayBuild&) const = default;
};

// Has no members, so two paints compare equal and only their place in the sequence matters.
struct DisplayPaint {
    bool operator==(const DisplayPaint&) const = default;
};

using DisplayCall = std::variant<DisplayBuild, DisplayPaint>;

inline std::ostream& operator<<(std::ostream& out, const DisplayBuild& b) {
    return out << "build(band " << b.band << ", refresh " << b.refreshFlag << ")";
}
inline std::ostream& operator<<(std::ostream& out, const DisplayPaint&) {
    return out << "paint";
}

class RecordingDisplay final : public DisplayOperations {
public:
    void buildDisplayFrame(int band, int refreshFlag) override {
        calls.push_back(DisplayBuild{.band = band, .refreshFlag = refreshFlag});
    }
    void paintDisplay() override { calls.push_back(DisplayPaint{}); }

    // Has no lock, so calls and reads must not overlap between threads.
    std::vector<DisplayCall> calls;
};

}  // namespace ostrel::test
