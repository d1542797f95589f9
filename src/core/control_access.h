#pragma once
// Access to a dialog's controls by their template id, so that command logic
// reads and writes control state without knowing widget classes.
#include <string>

namespace ostrel {

// Told after a control's value (text, selection, check, position) changed, by the operator or by a write.
class ControlChangeListener {
public:
    virtual ~ControlChangeListener() = default;
    virtual void controlChanged(int id) = 0;
};

class ControlAccess {
public:
    virtual ~ControlAccess() = default;

    virtual bool has(int id) const = 0;
    // Edits, labels, buttons, IP address controls. Unknown ids read as "".
    virtual std::string text(int id) const = 0;
    virtual void setText(int id, const std::string& text) = 0;
    // Drop-down lists and list boxes: -1 when nothing is selected. Selecting an
    // index outside the items clears the selection.
    virtual int selectedIndex(int id) const = 0;
    virtual void setSelectedIndex(int id, int index) = 0;
    virtual int itemCount(int id) const = 0;
    // List boxes: the text of item `index` ("" when there is none); an insert
    // before `index` (at the end for -1 or past the end); the removal of item
    // `index` (nothing when there is none).
    virtual std::string itemText(int id, int index) const = 0;
    virtual void insertItem(int id, int index, const std::string& text) = 0;
    virtual void removeItem(int id, int index) = 0;
    // Check boxes and radio buttons.
    virtual bool isChecked(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;
    // Progress bars and trackbars.
    virtual int value(int id) const = 0;
    virtual void setValue(int id, int value) = 0;
    // Trackbars: the range of positions, the page size (the move of a click
    // beside the thumb) and the tick frequency.
    virtual void setRange(int id, int minimum, int maximum) = 0;
    virtual int minimum(int id) const = 0;
    virtual int maximum(int id) const = 0;
    virtual void setPageSize(int id, int size) = 0;
    virtual int pageSize(int id) const = 0;
    virtual void setTickFrequency(int id, int frequency) = 0;
    virtual int tickFrequency(int id) const = 0;

    virtual bool isEnabled(int id) const = 0;
    virtual void setEnabled(int id, bool enabled) = 0;
    virtual bool isVisible(int id) const = 0;  // the control's own visibility flag
    virtual void setVisible(int id, bool visible) = 0;

    // One listener at a time (nullptr: none). Controls that cannot tell of changes ignore it.
    virtual void setChangeListener(ControlChangeListener* listener) { (void)listener; }
};

}  // namespace ostrel
