/*
 * Builds one RegisterCodec from a context's model and link and hands out that same object through
 * * and ->, so the wrapper is used like a pointer.
 */
#pragma once
// A codec over the console's model.
#include "console_context.h"
#include "register_codec.h"

namespace ostrel::registers {

class ContextCodec {
public:
    explicit ContextCodec(ConsoleContext& ctx) : codec_(ctx.state.model, ctx.link) {}
    ContextCodec(const ContextCodec&) = delete;
    ContextCodec& operator=(const ContextCodec&) = delete;

    RegisterCodec& operator*() { return codec_; }
    RegisterCodec* operator->() { return &codec_; }

private:
    RegisterCodec codec_;
};

}  // namespace ostrel::registers
