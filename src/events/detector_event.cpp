/*
 * Picks the record type by event kind and copies the bytes into a variant that owns them.
 */
#include "detector_event.h"

#include <cstring>

namespace ostrel {

namespace {
// T must be trivially copyable and the record at least sizeof(T) bytes long; memcpy makes no
// demand on its alignment.
template <class T>
T copyOf(const void* record) {
    T value{};
    std::memcpy(&value, record, sizeof value);
    return value;
}
}  // namespace

EventRecord copyEventRecord(int kind, const void* record) {
    if (record == nullptr) {
        return std::monostate{};
    }
    switch (kind) {
        case OSTREL_EVENT_CONNECT_RESULT:
            return copyOf<std::int32_t>(record);
        case OSTREL_EVENT_STATUS_REPORT:
            return copyOf<StatusRecord>(record);
        case OSTREL_EVENT_GATEMODE_REPORT:
            return copyOf<GateModeFields>(record);
        case OSTREL_EVENT_IMAGE:
            return copyOf<ImageEventRecord>(record);
        default:
            return std::monostate{};
    }
}

}  // namespace ostrel
