#pragma once
// Binds one window's controls to the console model both ways: a change of a bound control (the operator's
// input, or a write through the controls) goes into the model, and a change of the model shows on the
// controls. When bound, the model takes the values the window's controls hold.
#include "console_model.h"
#include "control_access.h"
#include "controls_of.h"

namespace ostrel {

class ModelBinding final : public ConsoleModelListener, public ControlChangeListener {
public:
    ModelBinding(ControlsOf window, ConsoleModel& model, ControlAccess& controls);
    // Stops listening to the model only: the controls may be gone already.
    ~ModelBinding() override;
    ModelBinding(const ModelBinding&) = delete;
    ModelBinding& operator=(const ModelBinding&) = delete;

    // Stops listening to the controls too (they still exist).
    void release();

    void controlChanged(int id) override;
    void registerFieldsChanged(Register shown) override;
    void acquisitionSettingsChanged() override;
    void displayAdjustmentsChanged() override;
    void framesPerCaptureChanged() override;

private:
    bool forwarding(int id) const { return forwarding_ == id; }
    void takeControl(int id);

    ControlsOf window_;
    ConsoleModel& model_;
    ControlAccess& controls_;
    int forwarding_;
};

}  // namespace ostrel
