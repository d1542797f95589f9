#pragma once
#include "bright_list.h"

namespace ostrel::calibration {

// Who keeps the bright list the operator sees; the correction chain reloads it through this.
class BrightListHolder {
public:
    virtual ~BrightListHolder() = default;
    virtual BrightList& brightList() = 0;
    // The list changed outside its owner; the owner shows it again.
    virtual void brightListChanged() = 0;
};

}  // namespace ostrel::calibration
