#pragma once
// A small window beside the console: scene, dose, pacing and fault controls, the words held and the
// counters. It only calls PanelServer's setters and getters, which never wait on the network, so the
// window cannot stall the server and the server cannot freeze the window.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QDoubleSpinBox;

namespace ostrel::sim {

class PanelServer;

class SimulatorWindow final : public QWidget {
public:
    explicit SimulatorWindow(PanelServer& server, QWidget* parent = nullptr);
    // Reads the server's state into the labels (also done by a timer twice a second).
    void refresh();

private:
    PanelServer& server_;
    QComboBox* scene_ = nullptr;
    QDoubleSpinBox* dose_ = nullptr;
    QComboBox* pacing_ = nullptr;
    QComboBox* fault_ = nullptr;
    QCheckBox* sticky_ = nullptr;
    QLabel* faultState_ = nullptr;
    QLabel* words_ = nullptr;
    QLabel* stats_ = nullptr;
};

}  // namespace ostrel::sim
