/*
 * Checks the console model without pages or a panel: which changes it announces to its listeners,
 * and which settings an armed frame carries. A recorder listens to the model and turns each notice
 * into a short text, so a whole sequence can be compared as a list. The last test fills the model
 * from several sides, arms two exposures with a change in between, and takes them out one after
 * the other. Each arming must hold the settings as they were when it was made.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console_model.h"

namespace ostrel::test {
namespace {

// Keeps notices in the order they arrive, so a missing, extra or misplaced one makes the
// comparison fail. Register notices carry the enum's number, which ties expected texts such as
// "register 5" to the order of the Register enum.
class NoticeRecorder final : public ConsoleModelListener {
public:
    void registerFieldsChanged(Register r) override { notices.push_back("register " + std::to_string(int(r))); }
    void acquisitionSettingsChanged() override { notices.emplace_back("acquisition"); }
    void displayAdjustmentsChanged() override { notices.emplace_back("display"); }
    void exposureChanged() override { notices.emplace_back("exposure"); }
    void examChanged() override { notices.emplace_back("exam"); }
    std::vector<std::string> notices;
};

// Two calls with the same id give equal records, which lets a test set "the same exam again" from
// a separate object.
ExamRecord examOf(const std::string& patientId) {
    ExamRecord exam;
    exam.patientName = "Doe^Jane";
    exam.patientId = patientId;
    exam.studyInstanceUid = "1.2.3.4";
    return exam;
}

TEST(ConsoleModel, TellsItsListenersOfEveryChangeAndOfNothingElse) {
    struct Case {
        const char* what;
        std::function<void(ConsoleModel&)> act;
        std::vector<std::string> notices;
    };
    // Returns a full copy with one field changed, because the model takes the whole set of fields
    // even when a single register is meant.
    const auto withCpvCap = [](ConsoleModel& m, std::int32_t value) {
        RegisterFields f = m.registerFields();
        f.gateTimingValue.CPVCAP = value;
        return f;
    };
    // Input and showing differ on purpose: inputRegisterFields() is silent when the value is
    // already held, while showRegisterFields() gives a notice even then, so that a page can
    // rewrite its text. The setters for switches, adjustments and exam are silent on equal values
    // too.
    const Case cases[] = {
        {"input of the value held",
         [&](ConsoleModel& m) { m.inputRegisterFields(Register::GateTimingValue, m.registerFields()); },
         {}},
        {"input of a new value",
         [&](ConsoleModel& m) { m.inputRegisterFields(Register::GateTimingValue, withCpvCap(m, 160)); },
         {"register 1"}},
        {"a command shows the value held",
         [&](ConsoleModel& m) { m.showRegisterFields(Register::ChargeTiming, m.registerFields()); },
         {"register 5"}},
        {"the switches as they are", [](ConsoleModel& m) { m.setAcquisitionSettings(m.acquisitionSettings()); }, {}},
        {"a switch turned",
         [](ConsoleModel& m) {
             AcquisitionSettings s = m.acquisitionSettings();
             // Flipping the current value guarantees a change whatever the default is.
             s.gFilter = !s.gFilter;
             m.setAcquisitionSettings(s);
         },
         {"acquisition"}},
        {"the same adjustments", [](ConsoleModel& m) { m.setDisplayAdjustments(m.displayAdjustments()); }, {}},
        {"a new contrast",
         [](ConsoleModel& m) { m.setDisplayAdjustments({.brightValue = 0, .contrastValue = 5}); },
         {"display"}},
        {"an exam begun", [](ConsoleModel& m) { m.setExam(examOf("PID001")); }, {"exam"}},
        {"the same exam again, then ended",
         [](ConsoleModel& m) {
             // Four calls give two notices: the first set and the first clear change something,
             // while the repeat of each does not.
             m.setExam(examOf("PID001"));
             m.setExam(examOf("PID001"));
             m.setExam(std::nullopt);
             m.setExam(std::nullopt);
         },
         {"exam", "exam"}},
        {"an arming and its frame",
         [](ConsoleModel& m) {
             // Each of the three steps of an exposure gives one notice of its own.
             m.exposure.arm(CaptureMode::Bright);
             m.exposure.beginFrameHandling();
             m.exposure.frameHandled();
         },
         {"exposure", "exposure", "exposure"}},
    };
    for (const Case& c : cases) {
        // A fresh model and recorder for each row, so no notice or setting carries over from the
        // row before.
        ConsoleModel model;
        NoticeRecorder recorder;
        model.addListener(recorder);
        c.act(model);
        EXPECT_EQ(recorder.notices, c.notices) << c.what;
        // The recorder is destroyed before the model, as it was declared later, so it is taken off
        // the list while it still exists.
        model.removeListener(recorder);
    }
}

TEST(ConsoleModel, AListenerRemovedWhileOthersAreToldHearsNoMore) {
    ConsoleModel model;
    NoticeRecorder second;
    // Removes the other listener from inside a notice, which changes the model's list while the
    // model is going through it. Both pointers are used without a check and must be set before the
    // first change.
    struct Remover final : ConsoleModelListener {
        ConsoleModel* model = nullptr;
        ConsoleModelListener* other = nullptr;
        void acquisitionSettingsChanged() override { model->removeListener(*other); }
    } first;
    first.model = &model;
    first.other = &second;
    // The remover is added before its target: the test needs it to be told first, while the second
    // is still waiting for the same notice.
    model.addListener(first);
    model.addListener(second);

    AcquisitionSettings s;
    // The name must differ from the default, or the model would see no change and tell nobody.
    s.fileName = "a.raw";
    model.setAcquisitionSettings(s);
    EXPECT_TRUE(second.notices.empty());
    model.removeListener(first);
}

TEST(ConsoleModel, EveryArmingTakesTheSettingsAsTheyStoodAtThePress) {
    ConsoleModel model;
    // Mostly values that are easy to tell from defaults, so a field lost on the way to the frame
    // settings shows up in the comparison.
    const AcquisitionSettings acquisition{.gainCorrection = true,
                                          .offsetCorrection = false,
                                          .badPixelCorrection = true,
                                          .gFilter = true,
                                          .fullLoadImage = false,
                                          .rotationIndex = 3,
                                          .normalization = 5,
                                          .imageFolder = "C:\\Patients\\",
                                          .fileName = "chest.raw"};
    model.setAcquisitionSettings(acquisition);
    model.setDisplayAdjustments({.brightValue = -12, .contrastValue = 40});
    RegisterFields fields = model.registerFields();
    fields.readyCommand.CaptureMemoryTest = 1;
    model.inputRegisterFields(Register::ReadyCommand, fields);
    const ExamRecord exam = examOf("PID001");
    model.setExam(exam);

    // The frame settings are gathered from four places: the switches, the display adjustments, the
    // exam and the ready command, whose CaptureMemoryTest of 1 becomes pattern = true.
    const FrameSettings expected{.pattern = true,
                                 .gainCorrection = true,
                                 .offsetCorrection = false,
                                 .bpmCorrection = true,
                                 .gFilter = true,
                                 .rotationIndex = 3,
                                 .imageFolder = "C:\\Patients\\",
                                 .fileName = "chest.raw",
                                 .display = {.brightValue = -12, .contrastValue = 40},
                                 .exam = exam};
    EXPECT_EQ(model.frameSettings(), expected);
    model.exposure.arm(CaptureMode::Acquisition);

    // Changes after the press do not reach the frame armed before them, only the next arming.
    AcquisitionSettings later = acquisition;
    later.rotationIndex = 0;
    later.fileName = "hand.raw";
    model.setAcquisitionSettings(later);
    model.setExam(std::nullopt);
    // Armed while the first arming is still unhandled, so two wait at once, each with its own
    // settings.
    model.exposure.arm(CaptureMode::Acquisition);
    // Armings come out oldest first: this one still has rotation 3, "chest.raw" and the exam,
    // although the model has moved on.
    const std::optional<Arming> first = model.exposure.beginFrameHandling();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->settings, expected);
    // Ends the first frame before the second is begun; the next call then yields the second
    // arming.
    model.exposure.frameHandled();
    const std::optional<Arming> second = model.exposure.beginFrameHandling();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->settings.rotationIndex, 0);
    EXPECT_EQ(second->settings.fileName, "hand.raw");
    EXPECT_FALSE(second->settings.exam.has_value());
}

}  // namespace
}  // namespace ostrel::test
