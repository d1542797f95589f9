#pragma once
// A tab strip over a framed client area. Pages are children of the control,
// placed by their owner; the control only switches the selected tab.
#include <QIcon>
#include <QList>
#include <QWidget>

class QTabBar;

namespace ostrel {

class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    QTabBar* tabBar() const { return tabBar_; }

    // Images that tabs refer to by index.
    void setImageList(const QList<QIcon>& images);
    // imageIndex -1 or outside the image list: no image.
    int insertTab(int index, const QString& text, int imageIndex = -1);

    int count() const;
    int currentIndex() const;
    // Selects a tab without emitting selectionChanged, as a program's own choice.
    void setCurrentIndex(int index);

signals:
    // The operator selected another tab.
    void selectionChanged(int index);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTabBar* tabBar_ = nullptr;
    QList<QIcon> images_;
    bool programmatic_ = false;
};

}  // namespace ostrel
