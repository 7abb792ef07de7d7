/*
 * Edits the default value of a field as plain text. ReadObject fills the line edit from the
 * field's GetAsString and WriteObject returns it through SetAsString, each after the base class
 * has done its part.
 */
#include "desk/editors/frmEditField.h"

#include "core/fields/OBField.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace kord {

TfrmEditField::TfrmEditField(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditField");
    setWindowTitle(tr("Edit field"));
    lblDefaultValue = new QLabel(tr("Default value"), tsGeneral);
    lblDefaultValue->setObjectName("lblDefaultValue");
    eDefaultValue = new QLineEdit(tsGeneral);
    eDefaultValue->setObjectName("eDefaultValue");
    lblDefaultValue->setBuddy(eDefaultValue);
    GetGeneralLayout()->addWidget(lblDefaultValue, 3, 0);
    GetGeneralLayout()->addWidget(eDefaultValue, 3, 1);
    // textChanged also fires when ReadObject sets a different text, so loading a field reaches
    // ControlChanged just as typing does.
    QObject::connect(eDefaultValue, &QLineEdit::textChanged, this, [this] { ControlChanged(eDefaultValue); });
}

void TfrmEditField::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* field = dynamic_cast<TOBField*>(GetObject());
    // An object that is not a TOBField empties the box.
    eDefaultValue->setText(field ? QString::fromStdString(field->GetAsString()) : QString());
}

void TfrmEditField::WriteObject() {
    TfrmEditModelObject::WriteObject();
    if (auto* field = dynamic_cast<TOBField*>(GetObject()))
        field->SetAsString(eDefaultValue->text().toStdString());
}

} // namespace kord
