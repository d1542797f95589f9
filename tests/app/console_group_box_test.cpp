// Mouse moves over the console's group boxes belong to the console: the boxes only frame other controls.
#include <QGroupBox>
#include <QLineEdit>

#include "console_fixture.h"
#include "control_ids.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

constexpr const char* kZeros = "Device Position : (0 , 0)          Pixel Value : 0 ";

// Points of the box (form coordinates) that no other control covers: its frame, title and gaps.
std::vector<QPoint> uncoveredPoints(const TemplateWidget& form, const QGroupBox& box) {
    std::vector<QPoint> points;
    const QRect area = box.geometry();
    for (int y = area.top(); y <= area.bottom(); y += 3) {
        for (int x = area.left(); x <= area.right(); x += 3) {
            const QPoint p(x, y);
            bool covered = false;
            for (const QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other != &box && other->isVisible() && qobject_cast<const QGroupBox*>(other) == nullptr &&
                    other->geometry().contains(p)) {
                    covered = true;
                    break;
                }
            }
            if (!covered) {
                points.push_back(p);
            }
        }
    }
    return points;
}

using GroupBoxTest = ConsoleTest;

TEST_F(GroupBoxTest, MovesOverTheConsolesGroupBoxesReadZerosWithoutAPanel) {
    start(-1);
    showNormal();
    TemplateWidget& form = console_->form();
    auto* readout = form.controlAs<QLineEdit>(ConsoleId::PixelReadout);
    ASSERT_NE(readout, nullptr);
    const auto boxes = form.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(boxes.size(), 2) << "\"About Register\" and \"About Parameter value\"";
    for (const QGroupBox* box : boxes) {
        const std::vector<QPoint> points = uncoveredPoints(form, *box);
        ASSERT_GT(points.size(), 10u) << box->title().toStdString();
        // The corner, the middle and the far end of the box's free area.
        for (const QPoint& p : {points.front(), points[points.size() / 2], points.back()}) {
            readout->setText(QStringLiteral("untouched"));
            QTest::mouseMove(console_.get(), form.mapTo(console_.get(), p));
            QApplication::processEvents();
            EXPECT_EQ(readout->text().toStdString(), kZeros)
                << box->title().toStdString() << " at " << p.x() << "," << p.y();
        }
    }
}

}  // namespace
}  // namespace ostrel::test
