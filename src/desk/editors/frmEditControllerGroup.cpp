/*
 * Lets the operator edit a controller group's connection lost mode and its two codes. ReadObject
 * fills the controls from the group, and WriteObject trims and checks both codes before it sets
 * any of these three values. The mode list offers fewer modes than a group can hold, so an empty
 * selection stands for a stored mode that is not offered. ShowCodes switches both code fields
 * between masked and plain text.
 */
#include "desk/editors/frmEditControllerGroup.h"

#include "core/hardware/ControllerGroup.h"
#include "desk/common/DisplayStrings.h"
#include "rtl/Exception.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace kord {

const char* const SEngineerCodeCannotBeEmpty = "Engineer code cannot be empty";
const char* const SChiefCodeCannotBeEmpty = "Chief code cannot be empty";
const char* const SBuiltInCodesInUse =
    "These are the factory codes that every installation shares: please set codes of your own";

namespace {

// Only "Deny all" and "Allow all" are offered; the other two modes are kept when stored.
constexpr int OfferedClmTypes = 2;

} // namespace

TfrmEditControllerGroup::TfrmEditControllerGroup(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditControllerGroup");
    setWindowTitle(tr("Edit controller group"));
    QGridLayout* grid = GetGeneralLayout();
    lblCLMType = new QLabel(tr("CLM Type"), tsGeneral);
    lblCLMType->setObjectName("lblCLMType");
    cbCLMType = new QComboBox(tsGeneral);
    cbCLMType->setObjectName("cbCLMType");
    cbCLMType->setToolTip(tr("Connection lost mode type"));
    // Each item carries its mode number as data. ReadObject finds the item by that number and
    // WriteObject casts it back to the enum, so the displayed text can be translated freely.
    for (int type = 0; type < OfferedClmTypes; ++type)
        cbCLMType->addItem(DisplayText(ClmTypeStrings[static_cast<size_t>(type)]), type);
    lblEngineerCode = new QLabel(tr("Engineer code"), tsGeneral);
    lblEngineerCode->setObjectName("lblEngineerCode");
    edEngineerCode = new QLineEdit(tsGeneral);
    edEngineerCode->setObjectName("edEngineerCode");
    lblChiefCode = new QLabel(tr("Chief code"), tsGeneral);
    lblChiefCode->setObjectName("lblChiefCode");
    edChiefCode = new QLineEdit(tsGeneral);
    edChiefCode->setObjectName("edChiefCode");
    btnShowCodes = new QPushButton(tr("Show codes"), tsGeneral);
    btnShowCodes->setObjectName("btnShowCodes");
    btnShowCodes->setCheckable(true);
    lblBuiltInCodes = new QLabel(tr(SBuiltInCodesInUse), tsGeneral);
    lblBuiltInCodes->setObjectName("lblBuiltInCodes");
    lblBuiltInCodes->setWordWrap(true);
    lblBuiltInCodes->setStyleSheet("color: #b00000");
    lblBuiltInCodes->setVisible(false);
    grid->addWidget(lblCLMType, 3, 0);
    grid->addWidget(cbCLMType, 3, 1);
    grid->addWidget(lblEngineerCode, 4, 0);
    grid->addWidget(edEngineerCode, 4, 1);
    grid->addWidget(lblChiefCode, 5, 0);
    grid->addWidget(edChiefCode, 5, 1);
    grid->addWidget(btnShowCodes, 6, 1, Qt::AlignLeft);
    grid->addWidget(lblBuiltInCodes, 7, 0, 1, 2);
    grid->setRowStretch(8, 1);
    // Masks both fields from the start; later changes come from the toggled signal of
    // btnShowCodes.
    ShowCodes(false);
    QObject::connect(cbCLMType, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbCLMType); });
    for (QLineEdit* edit : {edEngineerCode, edChiefCode})
        QObject::connect(edit, &QLineEdit::textChanged, this, [this, edit] { ControlChanged(edit); });
    QObject::connect(btnShowCodes, &QPushButton::toggled, this, [this](bool shown) { ShowCodes(shown); });
}

// Null when there is no object or it is not a controller group; ReadObject and WriteObject then
// stop after the base class part.
TControllerGroup* TfrmEditControllerGroup::Group() const {
    return dynamic_cast<TControllerGroup*>(GetObject());
}

// The echo mode changes only what is drawn. text() still returns the real codes, so WriteObject
// works the same while they are masked.
void TfrmEditControllerGroup::ShowCodes(bool shown) {
    for (QLineEdit* edit : {edEngineerCode, edChiefCode})
        edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    btnShowCodes->setText(shown ? tr("Hide codes") : tr("Show codes"));
}

void TfrmEditControllerGroup::ReadObject() {
    TfrmEditModelObject::ReadObject();
    const TControllerGroup* group = Group();
    if (!group) return;
    // findData gives -1 for a stored mode that is not in the list, which leaves the box blank.
    cbCLMType->setCurrentIndex(cbCLMType->findData(static_cast<int>(group->GetCLMType())));
    edEngineerCode->setText(QString::fromStdString(group->GetEngineerCode()));
    edChiefCode->setText(QString::fromStdString(group->GetChiefCode()));
    lblBuiltInCodes->setVisible(group->UsesBuiltInCodes());
}

void TfrmEditControllerGroup::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TControllerGroup* group = Group();
    if (!group) return;
    // A code of blanks alone counts as empty, and one typed with a blank at either end is stored
    // without it.
    const QString engineer = edEngineerCode->text().trimmed();
    const QString chief = edChiefCode->text().trimmed();
    if (engineer.isEmpty()) {
        // The page comes forward before the focus moves, so the operator sees the field that the
        // message is about.
        pcMain->setCurrentWidget(tsGeneral);
        edEngineerCode->setFocus();
        throw Exception(tr(SEngineerCodeCannotBeEmpty).toStdString());
    }
    if (chief.isEmpty()) {
        pcMain->setCurrentWidget(tsGeneral);
        edChiefCode->setFocus();
        throw Exception(tr(SChiefCodeCannotBeEmpty).toStdString());
    }
    // With nothing selected the stored mode stays as it is.
    if (cbCLMType->currentIndex() >= 0)
        group->SetCLMType(static_cast<TControllerGroupCLMType>(cbCLMType->currentData().toInt()));
    // Reached only when both codes passed, so a refusal of either one leaves both stored codes
    // unchanged.
    group->SetEngineerCode(engineer.toStdString());
    group->SetChiefCode(chief.toStdString());
}

} // namespace kord
