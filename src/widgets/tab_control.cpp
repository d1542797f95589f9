/*
 * Places a QTabBar along the top edge and lets the style paint a frame below it. Changes of the
 * current tab arrive in one handler, which passes them on as selectionChanged unless programmatic_
 * is set, so the methods that change the bar raise that flag around the call. No layout is
 * involved: the strip is sized by hand on each insertion and resize.
 */
#include "tab_control.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace ostrel {

TabControl::TabControl(QWidget* parent) : QWidget(parent) {
    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName(QStringLiteral("tabBar"));
    tabBar_->setIconSize(QSize(16, 16));
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    tabBar_->move(0, 0);
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        if (!programmatic_) {
            emit selectionChanged(index);
        }
    });
}

// Call this before insertTab: images are looked up on insertion, and tabs already present keep
// theirs.
void TabControl::setImageList(const QList<QIcon>& images) {
    images_ = images;
}

int TabControl::insertTab(int index, const QString& text, int imageIndex) {
    const bool hasImage = imageIndex >= 0 && imageIndex < images_.size();
    // The first tab becomes current on insertion; that is no operator choice.
    programmatic_ = true;
    const int at = hasImage ? tabBar_->insertTab(index, images_[imageIndex], text) : tabBar_->insertTab(index, text);
    programmatic_ = false;
    tabBar_->resize(width(), tabBar_->sizeHint().height());
    return at;
}

int TabControl::count() const {
    return tabBar_->count();
}

int TabControl::currentIndex() const {
    return tabBar_->currentIndex();
}

void TabControl::setCurrentIndex(int index) {
    programmatic_ = true;
    tabBar_->setCurrentIndex(index);
    programmatic_ = false;
}

// The strip's own ChildAdded arrives during its construction, before tabBar_ is assigned, hence
// the null check.
bool TabControl::event(QEvent* event) {
    // Pages are added as children later; the strip stays above them where they meet.
    if (event->type() == QEvent::ChildAdded && tabBar_ != nullptr) {
        tabBar_->raise();
    }
    return QWidget::event(event);
}

void TabControl::resizeEvent(QResizeEvent* event) {
    tabBar_->resize(width(), tabBar_->sizeHint().height());
    QWidget::resizeEvent(event);
}

void TabControl::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame overlaps the strip by one pixel, so that the tabs join its top line: a 24 pixel
    // strip puts it at 23.
    const int top = tabBar_->height() > 0 ? tabBar_->height() - 1 : 0;
    frame.rect = rect().adjusted(0, top, 0, 0);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = tabBar_->sizeHint();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

}  // namespace ostrel
