/*
 * Finds dialog descriptions by number and controls within them. Both lookups hand out references
 * or pointers into constant tables that live as long as the program, so callers neither copy nor
 * free them. Adding a dialog takes two edits here, the id list and the switch, because nothing
 * ties one to the other.
 */
#include "dialog_template.h"

#include <array>

#include "template_data.h"

namespace ostrel {

namespace {
constexpr DialogTemplate kEmptyTemplate{};

constexpr std::array kTemplateIds{TemplateId::About,       TemplateId::Console, TemplateId::Acquisition,
                                  TemplateId::Calibration, TemplateId::Network, TemplateId::Setting,
                                  TemplateId::Login,       TemplateId::Patient};
}  // namespace

const DialogTemplate& dialogTemplate(int templateId) {
    // TemplateId has int as its fixed underlying type, so casting an unlisted number such as 130
    // is well defined; it matches no case and reaches the empty template.
    switch (static_cast<TemplateId>(templateId)) {
        case TemplateId::About:
            return templates::about();
        case TemplateId::Console:
            return templates::console();
        case TemplateId::Acquisition:
            return templates::acquisition();
        case TemplateId::Calibration:
            return templates::calibration();
        case TemplateId::Network:
            return templates::network();
        case TemplateId::Setting:
            return templates::setting();
        case TemplateId::Login:
            return templates::login();
        case TemplateId::Patient:
            return templates::patient();
    }
    return kEmptyTemplate;
}

// Passing kNoControlId yields the first unaddressed control, for the About box its icon, so -1
// cannot pick out a particular label.
const ControlTemplate* findControl(const DialogTemplate& dialog, int controlId) {
    for (const ControlTemplate& control : dialog.controls) {
        if (control.id == controlId) {
            return &control;
        }
    }
    return nullptr;
}

std::span<const TemplateId> allTemplateIds() {
    return kTemplateIds;
}

}  // namespace ostrel
