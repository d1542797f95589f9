#pragma once
// One detector event with its record copied out of the link library's memory,
// so it can be handed to another thread.
#include <cstdint>
#include <variant>

#include "ostrel_module.h"

namespace ostrel {

using EventRecord = std::variant<std::monostate, std::int32_t, StatusRecord, GateModeFields, ImageEventRecord>;

// Copies the record that belongs to the event kind; unknown kinds carry none.
EventRecord copyEventRecord(int kind, const void* record);

}  // namespace ostrel
