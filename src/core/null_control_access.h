#pragma once
#include "control_access.h"

namespace ostrel {

// The controls of a page that does not exist (yet): writes vanish, reads give
// nothing. Pages are created one after the other, so a command or an event
// can run before a page is there; it then meets this instead of a null pointer.
class NullControlAccess final : public ControlAccess {
public:
    bool has(int) const override { return false; }
    std::string text(int) const override { return {}; }
    void setText(int, const std::string&) override {}
    int selectedIndex(int) const override { return -1; }
    void setSelectedIndex(int, int) override {}
    int itemCount(int) const override { return 0; }
    std::string itemText(int, int) const override { return {}; }
    void insertItem(int, int, const std::string&) override {}
    void removeItem(int, int) override {}
    bool isChecked(int) const override { return false; }
    void setChecked(int, bool) override {}
    int value(int) const override { return 0; }
    void setValue(int, int) override {}
    void setRange(int, int, int) override {}
    int minimum(int) const override { return 0; }
    int maximum(int) const override { return 0; }
    void setPageSize(int, int) override {}
    int pageSize(int) const override { return 0; }
    void setTickFrequency(int, int) override {}
    int tickFrequency(int) const override { return 0; }
    bool isEnabled(int) const override { return false; }
    void setEnabled(int, bool) override {}
    bool isVisible(int) const override { return false; }
    void setVisible(int, bool) override {}
};

}  // namespace ostrel
