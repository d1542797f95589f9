#pragma once
// A codec over the console's page controls (an absent page answers as an empty one).
#include "console_context.h"
#include "control_access.h"
#include "register_codec.h"

namespace ostrel::registers {

class ContextCodec {
public:
    explicit ContextCodec(ConsoleContext& ctx) : codec_(ctx.settingControls(), ctx.acquisitionControls(), ctx.link) {}
    ContextCodec(const ContextCodec&) = delete;
    ContextCodec& operator=(const ContextCodec&) = delete;

    RegisterCodec& operator*() { return codec_; }
    RegisterCodec* operator->() { return &codec_; }

private:
    RegisterCodec codec_;
};

}  // namespace ostrel::registers
