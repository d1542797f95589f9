/*
 * Each control is one State in a map keyed by id. Writers create the entry on first use, while
 * readers work on a copy and see default values for an unknown id without creating it. Writes of
 * text, selection, check mark and value store the new state first and then call the listener,
 * within the same call.
 */
#pragma once
// An in-memory page: control state by id, with lists of a fixed item count,
// so codec and command logic can be checked without widgets.
#include <map>
#include <string>
#include <vector>

#include "control_access.h"

namespace ostrel::test {

class MemoryControls final : public ControlAccess {
public:
    // These defaults are also what a reader gets for an id that was never written. An index of -1
    // means no selection.
    struct State {
        std::string text;
        int index = -1;
        int items = 0;
        bool checked = false;
        int value = 0;
        bool enabled = true;
        bool visible = true;
        std::vector<std::string> itemTexts;  // list boxes filled through insertItem
        int minimum = 0;
        int maximum = 100;
        int pageSize = 0;
        int tickFrequency = 0;
    };

    // Sets just the count, which is what makes selection indexes valid. The items have no text
    // until insertItem or removeItem brings itemTexts to the same length.
    void addList(int id, int items) { controls_[id].items = items; }

    // Becomes true through the first write or addList; reading a control does not add it.
    bool has(int id) const override { return controls_.count(id) != 0; }
    std::string text(int id) const override { return get(id).text; }
    void setText(int id, const std::string& text) override {
        controls_[id].text = text;
        changed(id);
    }
    int selectedIndex(int id) const override { return get(id).index; }
    void setSelectedIndex(int id, int index) override {
        State& s = controls_[id];
        // An index outside the list clears the selection: with 3 items, 2 is kept but 3 becomes
        // -1. A control without items always ends at -1. The listener is told either way.
        s.index = (index >= 0 && index < s.items) ? index : -1;
        changed(id);
    }
    int itemCount(int id) const override { return get(id).items; }
    std::string itemText(int id, int index) const override {
        const State s = get(id);
        // Checked against the stored texts, not the count, so after addList(id, 4) alone any index
        // gives an empty string.
        return index >= 0 && index < static_cast<int>(s.itemTexts.size()) ? s.itemTexts[index] : std::string{};
    }
    void insertItem(int id, int index, const std::string& text) override {
        State& s = controls_[id];
        // Pads the texts to the count so that positions agree. After addList(7, 2), inserting "x"
        // at 1 turns two empty texts into "", "x", "" and the count into 3.
        s.itemTexts.resize(static_cast<std::size_t>(s.items));
        // An index outside the current items, such as -1, appends.
        const int at = index >= 0 && index < s.items ? index : s.items;
        s.itemTexts.insert(s.itemTexts.begin() + at, text);
        ++s.items;
    }
    void removeItem(int id, int index) override {
        State& s = controls_[id];
        if (index < 0 || index >= s.items) {
            return;
        }
        s.itemTexts.resize(static_cast<std::size_t>(s.items));
        s.itemTexts.erase(s.itemTexts.begin() + index);
        --s.items;
        // Keeps the same item selected. With 3 selected, removing 1 moves the selection to 2,
        // removing 3 clears it to -1, and removing 5 leaves it; -1 stays -1.
        s.index = s.index == index ? -1 : s.index - (s.index > index ? 1 : 0);
    }
    bool isChecked(int id) const override { return get(id).checked; }
    void setChecked(int id, bool checked) override {
        controls_[id].checked = checked;
        changed(id);
    }
    int value(int id) const override { return get(id).value; }
    void setValue(int id, int value) override {
        controls_[id].value = value;
        changed(id);
    }
    void setRange(int id, int minimum, int maximum) override {
        // The limits are just recorded; setValue does not clamp to them.
        controls_[id].minimum = minimum;
        controls_[id].maximum = maximum;
    }
    int minimum(int id) const override { return get(id).minimum; }
    int maximum(int id) const override { return get(id).maximum; }
    void setPageSize(int id, int size) override { controls_[id].pageSize = size; }
    int pageSize(int id) const override { return get(id).pageSize; }
    void setTickFrequency(int id, int frequency) override { controls_[id].tickFrequency = frequency; }
    int tickFrequency(int id) const override { return get(id).tickFrequency; }
    bool isEnabled(int id) const override { return get(id).enabled; }
    void setEnabled(int id, bool enabled) override { controls_[id].enabled = enabled; }
    bool isVisible(int id) const override { return get(id).visible; }
    void setVisible(int id, bool visible) override { controls_[id].visible = visible; }

    // Every write tells the listener, as a page tells of the operator's input.
    void setChangeListener(ControlChangeListener* listener) override { listener_ = listener; }

private:
    // Runs even when the written value equals the old one. A listener that writes a control is
    // called again from inside its own call.
    void changed(int id) {
        if (listener_ != nullptr) {
            listener_->controlChanged(id);
        }
    }

    // Uses find because operator[] would insert an entry and cannot be used on a const map.
    State get(int id) const {
        auto it = controls_.find(id);
        return it == controls_.end() ? State{} : it->second;
    }
    std::map<int, State> controls_;
    ControlChangeListener* listener_ = nullptr;
};

}  // namespace ostrel::test
