#pragma once
// A codec over the console's page controls. Pages are created one after the
// other, so a command may run before a page exists; its controls then act as
// an empty page (writes vanish, reads give nothing) instead of a null access.
#include "console_context.h"
#include "control_access.h"
#include "register_codec.h"

namespace ostrel::registers {

class EmptyControls final : public ControlAccess {
public:
    bool has(int) const override { return false; }
    std::string text(int) const override { return {}; }
    void setText(int, const std::string&) override {}
    int selectedIndex(int) const override { return -1; }
    void setSelectedIndex(int, int) override {}
    int itemCount(int) const override { return 0; }
    bool isChecked(int) const override { return false; }
    void setChecked(int, bool) override {}
    int value(int) const override { return 0; }
    void setValue(int, int) override {}
    bool isEnabled(int) const override { return false; }
    void setEnabled(int, bool) override {}
    bool isVisible(int) const override { return false; }
    void setVisible(int, bool) override {}
};

class ContextCodec {
public:
    explicit ContextCodec(ConsoleContext& ctx)
        : codec_(ctx.settingControls != nullptr ? *ctx.settingControls : empty_,
                 ctx.acquisitionControls != nullptr ? *ctx.acquisitionControls : empty_, ctx.link) {}
    ContextCodec(const ContextCodec&) = delete;
    ContextCodec& operator=(const ContextCodec&) = delete;

    RegisterCodec& operator*() { return codec_; }
    RegisterCodec* operator->() { return &codec_; }

private:
    EmptyControls empty_;  // declared first: the codec refers to it
    RegisterCodec codec_;
};

}  // namespace ostrel::registers
