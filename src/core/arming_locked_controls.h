#pragma once
// A window's controls with its arming buttons held disabled while the panel is armed. The pages keep their own
// enable rules (a capture disables its sibling, Initial disables itself until the next Connect); this layer
// remembers what they last asked for each arming button and shows `asked && !locked`, so the lock lifts to
// exactly the state the rules left.
#include <map>
#include <set>
#include <string>

#include "control_access.h"

namespace ostrel {

class ArmingLockedControls final : public ControlAccess {
public:
    explicit ArmingLockedControls(ControlAccess& fallback) : target_(&fallback), fallback_(fallback) {}

    // The window's real controls (nullptr: none). What the rules asked is taken from the controls as they are.
    void setTarget(ControlAccess* target) {
        target_ = target != nullptr ? target : &fallback_;
        asked_.clear();
        for (int id : lockable_) {
            asked_[id] = target_->isEnabled(id);
        }
        apply();
    }
    bool hasTarget(const ControlAccess& target) const { return target_ == &target; }

    void addLockable(int id) {
        if (lockable_.insert(id).second) {
            asked_[id] = target_->isEnabled(id);
            apply();
        }
    }

    void setLocked(bool locked) {
        if (locked != locked_) {
            locked_ = locked;
            apply();
        }
    }

    // What the window's rules last asked for an arming button (its state with no lock).
    bool askedEnabled(int id) const {
        const auto it = asked_.find(id);
        return it != asked_.end() ? it->second : target_->isEnabled(id);
    }

    bool has(int id) const override { return target_->has(id); }
    std::string text(int id) const override { return target_->text(id); }
    void setText(int id, const std::string& text) override { target_->setText(id, text); }
    int selectedIndex(int id) const override { return target_->selectedIndex(id); }
    void setSelectedIndex(int id, int index) override { target_->setSelectedIndex(id, index); }
    int itemCount(int id) const override { return target_->itemCount(id); }
    std::string itemText(int id, int index) const override { return target_->itemText(id, index); }
    void insertItem(int id, int index, const std::string& text) override { target_->insertItem(id, index, text); }
    void removeItem(int id, int index) override { target_->removeItem(id, index); }
    bool isChecked(int id) const override { return target_->isChecked(id); }
    void setChecked(int id, bool checked) override { target_->setChecked(id, checked); }
    int value(int id) const override { return target_->value(id); }
    void setValue(int id, int value) override { target_->setValue(id, value); }
    void setRange(int id, int minimum, int maximum) override { target_->setRange(id, minimum, maximum); }
    int minimum(int id) const override { return target_->minimum(id); }
    int maximum(int id) const override { return target_->maximum(id); }
    void setPageSize(int id, int size) override { target_->setPageSize(id, size); }
    int pageSize(int id) const override { return target_->pageSize(id); }
    void setTickFrequency(int id, int frequency) override { target_->setTickFrequency(id, frequency); }
    int tickFrequency(int id) const override { return target_->tickFrequency(id); }
    bool isEnabled(int id) const override { return target_->isEnabled(id); }
    void setEnabled(int id, bool enabled) override {
        if (lockable_.count(id) != 0) {
            asked_[id] = enabled;
            enabled = enabled && !locked_;
        }
        target_->setEnabled(id, enabled);
    }
    bool isVisible(int id) const override { return target_->isVisible(id); }
    void setVisible(int id, bool visible) override { target_->setVisible(id, visible); }

private:
    void apply() {
        for (int id : lockable_) {
            target_->setEnabled(id, asked_[id] && !locked_);
        }
    }

    ControlAccess* target_;
    ControlAccess& fallback_;
    std::set<int> lockable_;
    std::map<int, bool> asked_;
    bool locked_ = false;
};

}  // namespace ostrel
