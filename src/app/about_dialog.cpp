/*
 * Fills a dialog with the About form from its template, sizes the box to that form, writes in the
 * version that the build supplies and lets OK close it.
 */
#include "about_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "control_ids.h"
#include "dialog_template.h"
#include "template_widget.h"

namespace ostrel {

const std::string_view kProgramVersion = OSTREL_VERSION;

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    auto* form = new TemplateWidget(TemplateId::About, this);
    setWindowTitle(QString::fromUtf8(form->dialogTemplate().caption.data(),
                                     static_cast<int>(form->dialogTemplate().caption.size())));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    // Taken from the form, and with the margins at 0 the form fills the box exactly and cannot be
    // stretched.
    setFixedSize(form->size());
    form->controls().setText(id(AboutId::Version), "Version " + std::string(kProgramVersion));
    if (auto* ok = form->controlAs<QPushButton>(AboutId::Ok)) {
        // OK is the box's default button: Return closes it.
        ok->setDefault(true);
        connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    }
}

}  // namespace ostrel
