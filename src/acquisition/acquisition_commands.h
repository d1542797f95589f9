#pragma once
// The Acquisition page's commands and the operations it offers the image
// reception pipeline, over the console model (the page shows it).
#include <cstdint>
#include <string>

#include "console_context.h"
#include "display_operations.h"
#include "frame_buffers.h"

namespace ostrel::acquisition {

// Whether a press may queue behind an exposure already armed: only the start-up sequence does so on purpose
// (Initial, then Acquisition); an operator's press while armed arms nothing.
enum class ArmingOrder { Alone, BehindPending };

class AcquisitionCommands {
public:
    AcquisitionCommands(ConsoleContext& ctx, FrameBuffers& frames, DisplayOperations& display);

    void initialisePage();
    void acquisition() { acquisition(ArmingOrder::Alone); }
    void acquisition(ArmingOrder order);
    void reset();
    void browse();
    void Normalization();
    void setRotationIndex(int index);

    const std::string& imageFolder() const { return model().acquisitionSettings().imageFolder; }
    int rotationIndex() const { return model().acquisitionSettings().rotationIndex; }

private:
    ControlAccess& controls();
    ConsoleModel& model() const { return ctx_.state.model; }
    template <class Change>
    void changeSettings(Change change);
    // Tells the operator (one box, one log row) why the image could not be kept; true when refused.
    bool refusedByChecks();

    ConsoleContext& ctx_;
    FrameBuffers& frames_;
    DisplayOperations& display_;
};

// The folder with its closing separator: a backslash for drive paths, a slash
// for host paths; none added when one is already there.
std::string withClosingSeparator(const std::string& folder);

}  // namespace ostrel::acquisition
