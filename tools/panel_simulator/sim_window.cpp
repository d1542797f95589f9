/*
 * Puts a small operator form over a running PanelServer. Input goes from the widgets' signals
 * straight to the server's setters, and refresh() carries state the other way, at the end of
 * construction, after arming a fault and on a half-second timer. The control port can change the
 * same settings, so the server holds the real values and the widgets mirror them. The server is
 * kept by reference and must outlive the window.
 */
#include "sim_window.h"

#include <algorithm>
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "panel_server.h"

namespace ostrel::sim {
namespace {

// The fault list is filled in this order and its index looks the mode up here again, so both
// follow from this one table. None stays first, because an index of -1 is raised to 0 when arming.
constexpr FaultMode kFaults[] = {FaultMode::None,         FaultMode::RefuseLogin,      FaultMode::Impostor,
                                 FaultMode::DropMidFrame, FaultMode::StallMidFrame,    FaultMode::Malformed,
                                 FaultMode::Oversized,    FaultMode::ChunkOutsideFrame};

// Names and words are paired by position, so names must follow reportOrder() and be no shorter
// than it. A last word of 0x1a gives "Option" padded to 16 columns, two spaces, then 0x0000001a.
QString wordsText(const PanelWords& w) {
    static const char* const names[] = {"GateMode",     "GateTimingValue", "GateTiming", "ReadyTiming", "ELTiming",
                                        "ChargeTiming", "ReadyCommand",    "IRCustom",   "Option"};
    QString text;
    const auto words = w.reportOrder();
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += QStringLiteral("%1  0x%2\n").arg(QLatin1String(names[i]), -16).arg(words[i], 8, 16, QLatin1Char('0'));
    }
    return text.trimmed();
}

// The pacing list's rates in its order: 1 Gbit/s, 100 Mbit/s, unlimited (0). Any other rate shows as the first.
constexpr double kPacingChoices[] = {kDefaultPacingMbps, 100.0, 0.0};

// Only exactly 100 gives index 1; 250 gives 0, and 0 or less gives 2.
int pacingIndex(double mbps) {
    if (mbps <= 0.0) {
        return 2;
    }
    return mbps == kPacingChoices[1] ? 1 : 0;
}

}  // namespace

SimulatorWindow::SimulatorWindow(PanelServer& server, QWidget* parent) : QWidget(parent), server_(server) {
    setWindowTitle(QStringLiteral("Panel simulator - 127.0.0.1:%1").arg(server.port()));

    scene_ = new QComboBox(this);
    scene_->addItems({QStringLiteral("flat"), QStringLiteral("phantom")});
    // Each control takes the server's value before its signal is connected, so opening the window
    // sets nothing on the server.
    scene_->setCurrentIndex(server.scene() == Scene::Phantom ? 1 : 0);
    connect(scene_, &QComboBox::currentIndexChanged, this,
            [this](int i) { server_.setScene(i == 1 ? Scene::Phantom : Scene::Flat); });

    dose_ = new QDoubleSpinBox(this);
    dose_->setRange(0.0, 100000.0);
    dose_->setDecimals(0);
    dose_->setSingleStep(500.0);
    dose_->setSuffix(QStringLiteral(" ADU at default EXPPER"));
    dose_->setValue(server.dose());
    connect(dose_, &QDoubleSpinBox::valueChanged, this, [this](double v) { server_.setDose(v); });

    pacing_ = new QComboBox(this);
    pacing_->addItems({QStringLiteral("1 Gbit/s"), QStringLiteral("100 Mbit/s"), QStringLiteral("unlimited")});
    pacing_->setCurrentIndex(pacingIndex(server.pacing()));
    connect(pacing_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A combo box reports -1 when it has no selection; the clamp turns that into 0 and keeps
        // the lookup inside the table.
        server_.setPacing(kPacingChoices[std::clamp(i, 0, static_cast<int>(std::size(kPacingChoices)) - 1)]);
    });

    fault_ = new QComboBox(this);
    for (FaultMode f : kFaults) {
        fault_->addItem(QString::fromLatin1(faultName(f).data(), static_cast<int>(faultName(f).size())));
    }
    sticky_ = new QCheckBox(QStringLiteral("sticky"), this);
    auto* arm = new QPushButton(QStringLiteral("Arm"), this);
    connect(arm, &QPushButton::clicked, this, [this] {
        // Picking a fault or ticking the box does nothing by itself; both are read here, on the
        // click. The refresh() that follows updates the Armed row without waiting for the timer.
        server_.setFault(kFaults[std::max(0, fault_->currentIndex())], sticky_->isChecked());
        refresh();
    });
    auto* faultRow = new QHBoxLayout;
    faultRow->addWidget(fault_, 1);
    faultRow->addWidget(sticky_);
    faultRow->addWidget(arm);
    faultState_ = new QLabel(this);

    words_ = new QLabel(this);
    words_->setFont(QFont(QStringLiteral("monospace")));
    words_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stats_ = new QLabel(this);
    stats_->setWordWrap(true);
    stats_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Scene"), scene_);
    form->addRow(QStringLiteral("Dose"), dose_);
    form->addRow(QStringLiteral("Pacing"), pacing_);
    form->addRow(QStringLiteral("Fault"), faultRow);
    form->addRow(QStringLiteral("Armed"), faultState_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Register words held:"), this));
    layout->addWidget(words_);
    layout->addWidget(new QLabel(QStringLiteral("Counters:"), this));
    layout->addWidget(stats_);

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SimulatorWindow::refresh);
    timer->start(500);
    refresh();
}

void SimulatorWindow::refresh() {
    // The control port changes the panel too; the controls show what it does, without setting it again.
    const int scene = server_.scene() == Scene::Phantom ? 1 : 0;
    if (scene_->currentIndex() != scene) {
        // Blocked only to the end of this scope. Otherwise the change would call setScene() and
        // could overwrite a newer scene set through the control port since it was read.
        const QSignalBlocker quiet(scene_);
        scene_->setCurrentIndex(scene);
    }
    // A box with focus is left alone so the timer does not replace a number being typed. A dose of
    // 1234.4 shows as 1234 and so is rewritten on each tick, but the blocked signal keeps the
    // rounded value from the server.
    if (!dose_->hasFocus() && dose_->value() != server_.dose()) {
        const QSignalBlocker quiet(dose_);
        dose_->setValue(server_.dose());
    }
    const int pacing = pacingIndex(server_.pacing());
    // A rate outside the list, such as 250, shows as the first entry while the server keeps 250.
    if (pacing_->currentIndex() != pacing) {
        const QSignalBlocker quiet(pacing_);
        pacing_->setCurrentIndex(pacing);
    }
    // The fault list itself is not updated here: it holds the operator's next choice, while this
    // label shows what is armed now.
    const FaultMode f = server_.fault();
    QString armed = QString::fromLatin1(faultName(f).data(), static_cast<int>(faultName(f).size()));
    if (f != FaultMode::None) {
        armed += server_.faultSticky() ? QStringLiteral(" (sticky)") : QStringLiteral(" (once)");
    }
    faultState_->setText(armed);
    words_->setText(wordsText(server_.words()));
    QString stats = QString::fromStdString(server_.stats().line());
    stats_->setText(stats.replace(QLatin1Char(' '), QLatin1Char('\n')));
}

}  // namespace ostrel::sim
