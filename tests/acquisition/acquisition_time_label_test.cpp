// The acquisition time label shows the whole date and time in the template's width.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include "acquisition_page.h"
#include "control_ids.h"
#include "discarding_doubles.h"
#include "drive_paths.h"
#include "fake_link_api.h"
#include "fitting_font.h"
#include "qt_test_application.h"
#include "recording_message_service.h"
#include "temp_folder.h"

namespace ostrel::test {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(AcquisitionTimeLabel, EveryTimeFitsTheLabelInItsOwnFont) {
    TempFolder drive;
    platform::DrivePaths drives(drive.path());
    ConsoleState state;
    FakeLinkApi link;
    RecordingMessageService messages;
    NoLog log;
    NoDisplay display;
    ConsoleContext context{state, link, messages, drives, log, "secret"};
    acquisition::FrameBuffers picture;
    CAcquisition page(context, display, picture);
    const auto* label = page.controlAs<QLabel>(AcquisitionId::AcquisitionTime);
    ASSERT_NE(label, nullptr);

    const QFontMetrics metrics(label->font());
    QChar widest = u'0';
    // A proportional font may give digits different widths, so the widest is looked up. The strict
    // comparison keeps the first of equals: with equal digits it stays '0'.
    for (char d = '0'; d <= '9'; ++d) {
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) {
            widest = QChar(d);
        }
    }
    // Every zero is replaced, so if 8 is widest the text measured is 88/88/8888 88:88:88, no real
    // date but at least as wide as one.
    const QString widestTime = QString(QStringLiteral("00/00/0000 00:00:00")).replace(u'0', widest);
    const QRect area = label->contentsRect();
    for (const QString& text : {label->text(), QStringLiteral("12/31/2024 23:59:58"), widestTime}) {
        EXPECT_LE(metrics.horizontalAdvance(text), area.width())
            << text.toStdString() << " in " << label->font().family().toStdString() << " "
            << label->font().pointSizeF();
    }
    EXPECT_LE(metrics.height(), area.height());
    EXPECT_GE(label->font().pointSizeF(), kSmallestFittingPointSize);
    // initialisePage was not called, so construction alone must leave this placeholder.
    EXPECT_EQ(label->text(), "00/00/0000 00:00:00");
}

}  // namespace
}  // namespace ostrel::test
