#pragma once
// Dialog templates as data: every control of a dialog with its id, kind, text,
// place in dialog units and initial state. TemplateWidget turns one into widgets.
#include <cstdint>
#include <span>
#include <string_view>

#include "control_ids.h"

namespace ostrel {

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    CheckBox,
    RadioButton,
    Edit,
    StaticText,
    GroupBox,
    DropDownList,  // the template height is the dropped-down height
    ListBox,
    ListView,  // report style
    TabControl,
    ProgressBar,
    Trackbar,
    IpAddress,
    StaticFrame,
    StaticIcon,  // sized by its icon, not by the template
    SpinBox,     // a whole number with up and down arrows
};

// Style and initial state of a control; combine with |.
enum ControlFlag : std::uint32_t {
    kHidden = 1u << 0,
    kDisabled = 1u << 1,
    kChecked = 1u << 2,
    kGroupStart = 1u << 3,  // starts a new group (radio buttons group up to the next start)
    kSorted = 1u << 4,      // lists: items kept in sorted order
    kCentered = 1u << 5,    // edits and static texts
    kAutoHScroll = 1u << 6,
    kReadOnly = 1u << 7,
    kBorder = 1u << 8,
    kPassword = 1u << 9,
    kVScroll = 1u << 10,
    kNoTicks = 1u << 11,
};
using ControlFlags = std::uint32_t;

struct DluRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend constexpr bool operator==(const DluRect&, const DluRect&) = default;
};

struct ControlTemplate {
    constexpr ControlTemplate(int controlId, ControlKind controlKind, std::string_view controlText, DluRect place,
                              ControlFlags style, std::span<const std::string_view> listItems = {})
        : id(controlId), kind(controlKind), text(controlText), rect(place), flags(style), items(listItems) {}

    int id = kNoControlId;
    ControlKind kind = ControlKind::StaticText;
    std::string_view text;  // mnemonic form: "&&" shows as "&"
    DluRect rect;
    ControlFlags flags = 0;
    std::span<const std::string_view> items;  // lists, in index order

    constexpr bool has(ControlFlag flag) const { return (flags & flag) != 0; }
};

enum DialogFlag : std::uint32_t {
    kChildDialog = 1u << 0,  // a page inside another window, no caption
    kCloseBox = 1u << 1,
    kTaskbarButton = 1u << 2,
};

struct DialogTemplate {
    int id = 0;
    std::string_view caption;
    int width = 0;  // dialog units
    int height = 0;
    std::string_view fontName;
    int fontPointSize = 0;
    std::uint32_t flags = 0;
    std::span<const ControlTemplate> controls;

    constexpr bool isChild() const { return (flags & kChildDialog) != 0; }
};

// The template with that id; an empty template (id 0, no controls) for an unknown id.
const DialogTemplate& dialogTemplate(int templateId);
inline const DialogTemplate& dialogTemplate(TemplateId templateId) {
    return dialogTemplate(id(templateId));
}

// First control with that id, nullptr if none.
const ControlTemplate* findControl(const DialogTemplate& dialog, int controlId);

// Ids of every template described here.
std::span<const TemplateId> allTemplateIds();

}  // namespace ostrel
