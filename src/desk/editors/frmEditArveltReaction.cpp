/*
 * Edits one reaction through two lists whose rows carry numbers as their data. SetObject builds
 * the lists to suit the reaction's controller, ReadObject selects the matching rows and names the
 * reader and event, UpdateControls enables the action and time as the output allows, and
 * WriteObject converts the choices back. An output's list value is one above the reaction's output
 * index, which leaves 0 for the unused output.
 */
#include "desk/editors/frmEditArveltReaction.h"

#include "core/hardware/ArveltReaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Reader.h"
#include "desk/common/DisplayStrings.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>

namespace kord {

const char* const SOutputUnused = "Unused";

namespace {

// The list value of "Emergency unlocking": the last output, offered only by this one model.
constexpr int32_t EmergencyUnlockingItem = 9;
constexpr int32_t EmergencyUnlockingTypeCode = 587;

// Returns -1 for no selection. Without the check the empty data would convert to 0, which is a
// real value: the unused output or the first action.
int32_t SelectedValue(const QComboBox* list) {
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

} // namespace

TfrmEditArveltReaction::TfrmEditArveltReaction(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditArveltReaction");
    setWindowTitle(tr("Edit control panel reaction"));
    lblName->setVisible(false);
    edName->setVisible(false);
    QGridLayout* grid = GetGeneralLayout();
    auto label = [this](const char* text, const char* name) {
        auto* made = new QLabel(tr(text), tsGeneral);
        made->setObjectName(name);
        return made;
    };
    lblReader = label("Reader", "lblReader");
    edReader = new QLineEdit(tsGeneral);
    edReader->setObjectName("edReader");
    edReader->setReadOnly(true);
    lblEvent = label("Event", "lblEvent");
    edEvent = new QLineEdit(tsGeneral);
    edEvent->setObjectName("edEvent");
    edEvent->setReadOnly(true);
    lblReaction = label("Control panel reaction", "lblReaction");
    lblOutput = label("Output", "lblOutput");
    cbOutput = new QComboBox(tsGeneral);
    cbOutput->setObjectName("cbOutput");
    // Room for the longest list: the unused row and values 1 to 9 make 10 rows. SetObject later
    // sets it to the actual count.
    cbOutput->setMaxVisibleItems(EmergencyUnlockingItem + 1);
    lblAction = label("Action", "lblAction");
    cbAction = new QComboBox(tsGeneral);
    cbAction->setObjectName("cbAction");
    lblTime = label("Time, sec", "lblTime");
    seTime = new QSpinBox(tsGeneral);
    seTime->setObjectName("seTime");
    seTime->setRange(0, 254);
    seTime->setToolTip(tr("0 - do not control time"));
    lblCommand = label("Software command line", "lblCommand");
    memCommand = new QPlainTextEdit(tsGeneral);
    memCommand->setObjectName("memCommand");
    lblCommand->setVisible(false);
    memCommand->setVisible(false);
    grid->addWidget(lblReader, 3, 0);
    grid->addWidget(edReader, 3, 1);
    grid->addWidget(lblEvent, 4, 0);
    grid->addWidget(edEvent, 4, 1);
    grid->addWidget(lblReaction, 5, 0, 1, 2);
    grid->addWidget(lblOutput, 6, 0);
    grid->addWidget(cbOutput, 6, 1);
    grid->addWidget(lblAction, 7, 0);
    grid->addWidget(cbAction, 7, 1);
    grid->addWidget(lblTime, 8, 0);
    grid->addWidget(seTime, 8, 1);
    grid->addWidget(lblCommand, 9, 0, 1, 2);
    grid->addWidget(memCommand, 10, 0, 1, 2);
    QObject::connect(cbOutput, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbOutput); });
    QObject::connect(cbAction, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbAction); });
    QObject::connect(seTime, &QSpinBox::valueChanged, this, [this] { ControlChanged(seTime); });
    QObject::connect(memCommand, &QPlainTextEdit::textChanged, this, [this] { ControlChanged(memCommand); });
}

TArveltReaction* TfrmEditArveltReaction::Reaction() const {
    return dynamic_cast<TArveltReaction*>(GetObject());
}

// The lists are built before the base class takes the object, because ReadObject picks rows by
// value and would find none in an empty list. An object of another type leaves the lists as they
// are.
void TfrmEditArveltReaction::SetObject(TOBPersistent* object) {
    if (const auto* reaction = dynamic_cast<TArveltReaction*>(object)) {
        // Rebuilding the lists is not an edit, so both boxes stay silent until the end of this
        // block. The base call below runs with their signals on again.
        const QSignalBlocker outputs(cbOutput);
        const QSignalBlocker actions(cbAction);
        cbOutput->clear();
        cbOutput->addItem(tr(SOutputUnused), 0);
        const TController* controller = reaction->GetController();
        const bool emergency = controller && controller->GetTypeCode() == EmergencyUnlockingTypeCode;
        // The bound is 9 for the one type code and 8 otherwise, also when the reaction has no
        // controller. Strings are indexed from 0, so value 1 takes string 0 and value 9 takes
        // string 8.
        for (int32_t value = 1; value <= (emergency ? EmergencyUnlockingItem : EmergencyUnlockingItem - 1);
             ++value)
            cbOutput->addItem(DisplayText(ArveltOutputStrings[static_cast<size_t>(value - 1)]), value);
        cbOutput->setMaxVisibleItems(cbOutput->count());
        cbAction->clear();
        // Action values start at 0 and equal the action index, so unlike the outputs they need no
        // shift.
        for (int32_t value = 0; value < static_cast<int32_t>(ArveltActionStrings.size()); ++value)
            cbAction->addItem(DisplayText(ArveltActionStrings[static_cast<size_t>(value)]), value);
    }
    TfrmEditModelObject::SetObject(object);
}

void TfrmEditArveltReaction::ReadObject() {
    TfrmEditModelObject::ReadObject();
    const TArveltReaction* reaction = Reaction();
    if (!reaction) return;
    setWindowTitle(tr("Edit control panel reaction"));
    QString readerText;
    if (const TController* controller = reaction->GetController()) {
        // The low bit of the event index picks the reader: event 4 gives reader 0 and event 5
        // gives reader 1. On a controller with a single reader, event 5 leaves the reader text
        // empty.
        const int32_t index = reaction->GetEventIndex() & 1;
        if (index < controller->GetReadersCount())
            if (const TReader* reader = controller->GetReaders(index)) {
                readerText = QString::fromStdString(reader->GetName());
                const TPhysicalAccessPoint* point = reader->GetAccessPoint();
                // The point's name is added only when the point has a physical door, giving a text
                // such as "Reader 1 / Entrance".
                if (point && point->GetPhysicalDoor())
                    readerText += " / " + QString::fromStdString(point->GetName());
            }
    }
    edReader->setText(readerText);
    edEvent->setText(GetArveltEventText(reaction->GetEventIndex()));
    // Index -1, the unused output, finds the row with value 0, and index 2 finds value 3. Index 8
    // has no row unless emergency unlocking is offered; findData then returns -1 and nothing is
    // selected.
    cbOutput->setCurrentIndex(cbOutput->findData(reaction->GetOutputIndex() + 1));
    cbAction->setCurrentIndex(cbAction->findData(reaction->GetActionIndex()));
    seTime->setValue(reaction->GetTime());
    memCommand->setPlainText(QString::fromStdString(reaction->GetCommand()));
}

// The unused output (0) and no selection (-1) disable both the action and the time. Emergency
// unlocking (9) takes an action but no time.
void TfrmEditArveltReaction::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    const int32_t output = SelectedValue(cbOutput);
    const bool withOutput = output > 0;
    cbAction->setEnabled(withOutput);
    lblAction->setEnabled(withOutput);
    const bool timed = withOutput && output != EmergencyUnlockingItem;
    seTime->setEnabled(timed);
    lblTime->setEnabled(timed);
}

void TfrmEditArveltReaction::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TArveltReaction* reaction = Reaction();
    if (!reaction) return;
    // Without a selection the setter is skipped, so an output that the list could not show stays
    // in the reaction. Otherwise the shift is undone: value 0 is stored as -1 and value 3 as 2.
    if (cbOutput->currentIndex() >= 0) reaction->SetOutputIndex(SelectedValue(cbOutput) - 1);
    if (cbAction->currentIndex() >= 0) reaction->SetActionIndex(SelectedValue(cbAction));
    // Stored even while the box is disabled, so a reaction set to the unused output keeps its
    // time.
    reaction->SetTime(seTime->value());
    reaction->SetCommand(memCommand->toPlainText().toStdString());
}

} // namespace kord
