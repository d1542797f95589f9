#pragma once
// The answer to a command that would arm the panel while none is connected: one box and one log row, the same
// sentence in both, and nothing sent.
#include <string>
#include <string_view>

#include "console_context.h"

namespace ostrel {

inline std::string notConnectedText(std::string_view command) {
    const std::string name(command);
    return name + ": the panel is not connected, so nothing was sent. Press Connect on the Setting page, then " + name +
           " again.";
}

// True (and the operator told) when no panel is connected.
inline bool refusedWithoutPanel(ConsoleContext& ctx, std::string_view command) {
    if (ctx.state.unitId >= 0) {
        return false;
    }
    const std::string text = notConnectedText(command);
    ctx.log.addLog(text);
    ctx.messages.messageBox({text});
    return true;
}

}  // namespace ostrel
