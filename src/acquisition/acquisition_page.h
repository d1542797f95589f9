#pragma once
// The Acquisition page: the widgets of template 129 with its buttons and
// rotation radios forwarded to AcquisitionCommands. The picture it initialises is the console's.
#include "acquisition_commands.h"
#include "console_context.h"
#include "display_operations.h"
#include "frame_buffers.h"
#include "template_widget.h"

namespace ostrel {

class CAcquisition : public TemplateWidget {
    Q_OBJECT
public:
    // `picture` must outlive the page.
    CAcquisition(ConsoleContext& ctx, DisplayOperations& display, acquisition::FrameBuffers& picture,
                 QWidget* parent = nullptr);
    ~CAcquisition() override;

    // Allocates the buffers, shows the defaults and makes the data folders;
    // the console calls it right after creating the page.
    void initialisePage() { commands_.initialisePage(); }

    acquisition::AcquisitionCommands& commands() { return commands_; }
    acquisition::FrameBuffers& frames() { return frames_; }

private:
    ConsoleContext& ctx_;
    acquisition::FrameBuffers& frames_;
    acquisition::AcquisitionCommands commands_;
};

}  // namespace ostrel
