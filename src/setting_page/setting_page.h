#pragma once
// The Setting page: the widgets of template 133, with its buttons forwarded
// to SettingCommands. The page registers its controls in the console context
// for as long as it exists.
#include "console_context.h"
#include "setting_commands.h"
#include "template_widget.h"

namespace ostrel {

class CSetting : public TemplateWidget {
    Q_OBJECT
public:
    explicit CSetting(ConsoleContext& ctx, QWidget* parent = nullptr);
    ~CSetting() override;

    // Reads the panel file and shows the factory register words; the console calls it
    // right after creating the page.
    void initialisePage() { commands_.initialisePage(); }

    registers::SettingCommands& commands() { return commands_; }

private:
    ConsoleContext& ctx_;
    registers::SettingCommands commands_;
};

}  // namespace ostrel
