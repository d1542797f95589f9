/*
 * Declares access to a dialog's controls by id, independent of their widget classes. No widget
 * pointers are stored: each operation looks its widget up again through the TemplateWidget. An
 * unknown id or an unsupported control type is no error; setters then do nothing and getters
 * return a neutral value such as 0, -1, false or an empty string.
 */
#pragma once
// ControlAccess over the widgets of one TemplateWidget.
#include <string>

#include "control_access.h"

class QWidget;

namespace ostrel {

class TemplateWidget;

class WidgetControls final : public ControlAccess {
public:
    explicit WidgetControls(const TemplateWidget& dialog) : dialog_(dialog) {}

    bool has(int id) const override;
    std::string text(int id) const override;
    void setText(int id, const std::string& text) override;
    int selectedIndex(int id) const override;
    void setSelectedIndex(int id, int index) override;
    int itemCount(int id) const override;
    std::string itemText(int id, int index) const override;
    void insertItem(int id, int index, const std::string& text) override;
    void removeItem(int id, int index) override;
    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override;
    int value(int id) const override;
    void setValue(int id, int value) override;
    void setRange(int id, int minimum, int maximum) override;
    int minimum(int id) const override;
    int maximum(int id) const override;
    void setPageSize(int id, int size) override;
    int pageSize(int id) const override;
    void setTickFrequency(int id, int frequency) override;
    int tickFrequency(int id) const override;
    bool isEnabled(int id) const override;
    void setEnabled(int id, bool enabled) override;
    bool isVisible(int id) const override;
    void setVisible(int id, bool visible) override;
    // Edits, lists, check boxes, radio buttons and trackbars tell of every change of their value.
    void setChangeListener(ControlChangeListener* listener) override;

private:
    QWidget* find(int id) const;
    void connectChanges();

    // The dialog that owns this object. The reference is const, yet the setters can change the
    // controls, because control() hands out non-const widget pointers.
    const TemplateWidget& dialog_;
    // Not owned; the caller must reset it to null before the listener goes away.
    ControlChangeListener* listener_ = nullptr;
    // Stays true after the listener is removed.
    bool connected_ = false;
};

}  // namespace ostrel
