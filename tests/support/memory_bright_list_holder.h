#pragma once
// A bright list holder for tests: the list in memory, and a count of the times it was said to have changed.
#include "bright_list_holder.h"

namespace ostrel::test {

class MemoryBrightListHolder final : public calibration::BrightListHolder {
public:
    calibration::BrightList& brightList() override { return list; }
    void brightListChanged() override { ++changes; }

    calibration::BrightList list;
    int changes = 0;
};

}  // namespace ostrel::test
