#pragma once
#include <string_view>

#include "control_ids.h"

namespace ostrel {

// The text of a string resource; empty for an unknown id.
std::string_view loadString(StringId stringId);
std::string_view loadString(int stringId);

}  // namespace ostrel
