/*
 * Extends the card holder editor with what a visitor needs: a direction date, a validity period, a
 * destination and a responsible person, and an access group. ReadObject fills the controls from
 * the visitor, proposing the persons used last where it has none, and WriteObject checks the
 * choices before it stores them. Moments are numbers of days with the time as a fraction, split
 * between a date and a time picker and joined again on writing. The accesses shown follow the
 * selected group and cannot be edited here. The last persons are static, hence shared by all forms
 * of this class.
 */
#include "desk/editors/frmEditVisitor.h"

#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/time/DateTime.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frameEditAccessSetSimple.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/trees/frmSelectCardHolder.h"
#include "rtl/Exception.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kord {

// Each of the two person texts serves twice: as the caption of the selection dialog and as the
// message when WriteObject finds no person.
const char* const SSelectDestinationPerson = "Select destination person or group";
const char* const SSelectResponsiblePerson = "Select responsible person or group";
const char* const SSelectVisitorAccess = "Select visitor access";

// Kept as ids and not as pointers, because a holder may be gone by the time the next visitor is
// edited. LiveVisitorPerson turns them back into objects on each use.
TObjectId TfrmEditVisitor::FLastDestinationPerson;
TObjectId TfrmEditVisitor::FLastResponsiblePerson;

namespace {

// A double, so that dividing a picker's whole milliseconds by it keeps the fraction.
constexpr double VisitorMillisecondsPerDay = 86400000.0;

// Turns the fraction of a day into a clock time: 0.75 gives 64,800,000 ms, which is 18:00. It
// rounds because many times have no exact fraction; cutting off could turn 08:00 into
// 07:59:59.999, which the picker would show as 07:59.
QTime VisitorTimeOfDay(double moment) {
    const auto milliseconds = static_cast<int>(std::llround(TimeOf(moment) * VisitorMillisecondsPerDay));
    return QTime(0, 0).addMSecs(milliseconds);
}

// The reverse of ShowVisitorMoment: 06:00 is 21,600,000 ms, so 0.25 is added to the number of the
// day.
double PickedVisitorMoment(const QDateEdit* date, const QTimeEdit* time) {
    return QDateToModelDate(date->date()) + time->time().msecsSinceStartOfDay() / VisitorMillisecondsPerDay;
}

void ShowVisitorMoment(QDateEdit* date, QTimeEdit* time, double moment) {
    date->setDate(ModelDateToQDate(moment));
    time->setTime(VisitorTimeOfDay(moment));
}

QTimeEdit* NewVisitorTimePicker(QWidget* parent, const char* objectName) {
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(objectName);
    picker->setDisplayFormat("HH:mm");
    return picker;
}

// The holder of Personnel with that id; none when it is gone.
TCardHolder* LiveVisitorPerson(TObjectId id) {
    // An empty id means nobody was remembered. A holder with the right id that is already being
    // destroyed is passed over like one that is missing.
    if (id.IsEmpty() || !Personnel) return nullptr;
    for (int32_t i = 0; i < Personnel->GetCount(); ++i)
        if (auto* holder = dynamic_cast<TCardHolder*>(Personnel->GetItems(i));
            holder && holder->GetObjectId() == id && holder->GetState() != osDestruction)
            return holder;
    return nullptr;
}

TObjectId VisitorPersonId(const TCardHolder* holder) {
    return holder ? holder->GetObjectId() : EmptyObjectId;
}

} // namespace

TfrmEditVisitor::TfrmEditVisitor(QWidget* parent) : TfrmEditCardHolder(parent) {
    setObjectName("frmEditVisitor");
    setWindowTitle(tr("Edit visitor"));

    QGridLayout* general = GetGeneralLayout();
    dtDirectionDate = NewDatePicker(tsGeneral, "dtDirectionDate");
    tmDirectionTime = NewVisitorTimePicker(tsGeneral, "tmDirectionTime");
    dtpValidFromDate = NewDatePicker(tsGeneral, "dtpValidFromDate");
    dtpValidFromTime = NewVisitorTimePicker(tsGeneral, "dtpValidFromTime");
    dtpExpiresDate = NewDatePicker(tsGeneral, "dtpExpiresDate");
    dtpExpiresTime = NewVisitorTimePicker(tsGeneral, "dtpExpiresTime");
    const auto personBox = [&](const char* name) {
        auto* box = new QComboBox(tsGeneral);
        box->setObjectName(name);
        // The box only displays the person and takes no focus by key or click. The choice is made
        // with the button beside it, which is also where WriteObject sends the focus when the
        // person is missing.
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    };
    cbeDestinationPerson = personBox("cbeDestinationPerson");
    cbeResponsiblePerson = personBox("cbeResponsiblePerson");
    const auto chooser = [&](const char* name, const char* hint) {
        auto* button = new QPushButton("...", tsGeneral);
        button->setObjectName(name);
        button->setToolTip(tr(hint));
        button->setFixedWidth(button->fontMetrics().horizontalAdvance("...") + 16);
        return button;
    };
    btDestinationPerson = chooser("btDestinationPerson", "Select destination person");
    btResponsiblePerson = chooser("btResponsiblePerson", "Select responsible person");
    // A stretch of 1 gives the spare width to the first widget, as for the person boxes. With 0
    // the empty space goes to the end of the row and the pickers stay together at the left.
    const auto pair = [](QWidget* first, QWidget* second, int stretch) {
        auto* row = new QHBoxLayout();
        row->addWidget(first, stretch);
        row->addWidget(second);
        if (!stretch) row->addStretch(1);
        return row;
    };
    // addRow advances this after each row, so the five rows below take grid rows 5 to 9 in the
    // order of the calls.
    int row = 5;
    const auto addRow = [&](const char* caption, QLayout* controls) {
        general->addWidget(new QLabel(tr(caption), tsGeneral), row, 0);
        general->addLayout(controls, row++, 1);
    };
    addRow("Direction date", pair(dtDirectionDate, tmDirectionTime, 0));
    addRow("Destination person", pair(cbeDestinationPerson, btDestinationPerson, 1));
    addRow("Responsible person", pair(cbeResponsiblePerson, btResponsiblePerson, 1));
    addRow("Valid from", pair(dtpValidFromDate, dtpValidFromTime, 0));
    addRow("Expires", pair(dtpExpiresDate, dtpExpiresTime, 0));

    lblVisitorAccess = new QLabel(tr("Visitor access"), tsAccess);
    cbVisitorAccess = new QComboBox(tsAccess);
    cbVisitorAccess->setObjectName("cbVisitorAccess");
    auto* access = new QHBoxLayout();
    access->addWidget(lblVisitorAccess);
    access->addWidget(cbVisitorAccess, 1);
    // Puts the group choice above the access frame. The cast relies on the page's layout being a
    // QVBoxLayout.
    static_cast<QVBoxLayout*>(tsAccess->layout())->insertLayout(0, access);

    // A visitor's accesses are those of its group: looked at here, changed in the group's own editor.
    SetSimpleAccessEditor(false);
    cbInheritAccess->setVisible(false);
    frameEditAccessSet1->setEnabled(false);
    frameEditAccessSet1->HideButtons();
    frameEditCardSet1->SetShowExpires(false);

    QObject::connect(cbVisitorAccess, &QComboBox::currentIndexChanged, this,
                     [this] { cbVisitorAccessChange(); });
    QObject::connect(btDestinationPerson, &QPushButton::clicked, this,
                     [this] { btDestinationPersonClick(); });
    QObject::connect(btResponsiblePerson, &QPushButton::clicked, this,
                     [this] { btResponsiblePersonClick(); });
    for (QDateEdit* date : {dtDirectionDate, dtpValidFromDate, dtpExpiresDate})
        QObject::connect(date, &QDateEdit::dateChanged, this, [this, date] { ControlChanged(date); });
    for (QTimeEdit* time : {tmDirectionTime, dtpValidFromTime, dtpExpiresTime})
        QObject::connect(time, &QTimeEdit::timeChanged, this, [this, time] { ControlChanged(time); });
}

TCardHolder* TfrmEditVisitor::GetLastDestinationPerson() {
    return LiveVisitorPerson(FLastDestinationPerson);
}

TCardHolder* TfrmEditVisitor::GetLastResponsiblePerson() {
    return LiveVisitorPerson(FLastResponsiblePerson);
}

// Empty ids resolve to nobody, so the next form read proposes no persons.
void TfrmEditVisitor::ForgetLastPersons() {
    FLastDestinationPerson = EmptyObjectId;
    FLastResponsiblePerson = EmptyObjectId;
}

// The item's data is a void pointer and must be cast back to TModelObject first, the type it is
// taken to have been stored as; only then can dynamic_cast check for a card holder. Gives null
// when nothing is selected or the object is of another class.
TCardHolder* TfrmEditVisitor::ShownPerson(const QComboBox* box) {
    if (box->currentIndex() < 0) return nullptr;
    return dynamic_cast<TCardHolder*>(static_cast<TModelObject*>(box->currentData().value<void*>()));
}

TAccessGroup* TfrmEditVisitor::SelectedVisitorAccess() const {
    return dynamic_cast<TAccessGroup*>(SelectedListObject(cbVisitorAccess));
}

void TfrmEditVisitor::ReadObject() {
    TfrmEditCardHolder::ReadObject();
    auto* visitor = dynamic_cast<TVisitor*>(GetObject());
    // The groups offered, and the visitor's own even when it is not: loading and saving never fail on it.
    std::vector<TModelObject*> groups;
    for (int32_t i = 0; Accesses && i < Accesses->GetCount(); ++i)
        if (auto* group = dynamic_cast<TVisitorAccessGroup*>(Accesses->GetItems(i));
            group && IsObjectPermitted(group))
            groups.push_back(group);
    // May be a group the operator is not permitted to see, or one that is not a
    // TVisitorAccessGroup. It is added once, at the end, and only if the loop has not already
    // offered it.
    TAccessGroup* current = visitor ? visitor->GetAccess() : nullptr;
    if (current && std::find(groups.begin(), groups.end(), current) == groups.end())
        groups.push_back(current);
    FillObjectList(cbVisitorAccess, groups, QString(), true);

    TCardHolder* destination = visitor ? visitor->GetDestinationPerson() : nullptr;
    TCardHolder* responsible = visitor ? visitor->GetResponsiblePerson() : nullptr;
    // Each person is replaced on its own: a visitor with a destination but no responsible person
    // keeps the first and is offered the last used second. This is only a proposal in the box, and
    // the visitor receives it in WriteObject.
    if (!destination) destination = GetLastDestinationPerson();
    if (!responsible) responsible = GetLastResponsiblePerson();
    SetComboBoxExObject(cbeDestinationPerson, destination);
    SetComboBoxExObject(cbeResponsiblePerson, responsible);
    if (visitor) {
        ShowVisitorMoment(dtDirectionDate, tmDirectionTime, visitor->GetInvitationDate());
        ShowVisitorMoment(dtpValidFromDate, dtpValidFromTime, visitor->GetValidFrom());
        ShowVisitorMoment(dtpExpiresDate, dtpExpiresTime, visitor->GetExpires());
    }
    // These pages of the card holder editor are hidden for visitors. They are looked up by object
    // name, and a page that is not found is skipped.
    for (const char* page : {"tsWorktime", "tsRoomOwner"})
        if (auto* widget = pcMain->findChild<QWidget*>(page))
            pcMain->setTabVisible(pcMain->indexOf(widget), false);
    SelectListObject(cbVisitorAccess, current);
    // Called directly because selecting the entry that is already current emits no signal, and the
    // frame would keep showing the accesses bound before.
    BindAccessFrame();
}

// The page is brought forward first, so the control is visible when it gets the focus. It always
// throws, which is why WriteObject may use its pointers after the checks without testing them
// again.
void TfrmEditVisitor::FailOn(QWidget* page, QWidget* control, const char* text) {
    pcMain->setCurrentWidget(page);
    control->setFocus();
    throw Exception(text);
}

// All three choices are checked before the first setter, so a missing one leaves the persons,
// dates and group of the visitor unchanged; the base class has written its own part by then. The
// first missing choice is the one reported: destination, then responsible person, then access.
void TfrmEditVisitor::WriteObject() {
    TfrmEditCardHolder::WriteObject();
    auto* visitor = dynamic_cast<TVisitor*>(GetObject());
    if (!visitor) return;
    TCardHolder* destination = ShownPerson(cbeDestinationPerson);
    TCardHolder* responsible = ShownPerson(cbeResponsiblePerson);
    if (!destination) FailOn(tsGeneral, btDestinationPerson, SSelectDestinationPerson);
    if (!responsible) FailOn(tsGeneral, btResponsiblePerson, SSelectResponsiblePerson);
    TAccessGroup* group = SelectedVisitorAccess();
    if (!group) FailOn(tsAccess, cbVisitorAccess, SSelectVisitorAccess);
    visitor->SetDestinationPerson(destination);
    visitor->SetResponsiblePerson(responsible);
    visitor->SetInvitationDate(PickedVisitorMoment(dtDirectionDate, tmDirectionTime));
    // Remembered on writing and not on choosing, so a person picked in a form that is then
    // cancelled is not proposed for the next visitor.
    FLastDestinationPerson = VisitorPersonId(destination);
    FLastResponsiblePerson = VisitorPersonId(responsible);
    visitor->SetValidFrom(PickedVisitorMoment(dtpValidFromDate, dtpValidFromTime));
    visitor->SetExpires(PickedVisitorMoment(dtpExpiresDate, dtpExpiresTime));
    visitor->SetAccess(group);
}

void TfrmEditVisitor::UpdateControls(QObject* changed) {
    TfrmEditCardHolder::UpdateControls(changed);
    // Has to follow the base call, so that the frame ends up disabled whatever the base class
    // decided for it.
    frameEditAccessSet1->setEnabled(false);
}

// The frame gets the group's own set, not a copy, and null when no group is selected. It therefore
// has to remain read-only here, since an edit would concern everyone in the group.
void TfrmEditVisitor::BindAccessFrame() {
    TAccessGroup* group = SelectedVisitorAccess();
    frameEditAccessSet1->SetObject(group ? group->GetAccesses() : nullptr);
}

// The frame is switched before the change is reported, so the updates that follow already find the
// new group's accesses. The visitor itself keeps its old group until WriteObject.
void TfrmEditVisitor::cbVisitorAccessChange() {
    BindAccessFrame();
    ControlChanged(cbVisitorAccess);
}

// Opens the selection with the person now shown and puts the result into the box. The person boxes
// have no change signal connected, so the change is reported explicitly.
void TfrmEditVisitor::ChoosePerson(QComboBox* box, const char* caption) {
    TModelObject* chosen = TfrmSelectCardHolder::SelectCardHolder(ShownPerson(box), tr(caption));
    SetComboBoxExObject(box, chosen);
    ControlChanged(box);
}

void TfrmEditVisitor::btDestinationPersonClick() {
    ChoosePerson(cbeDestinationPerson, SSelectDestinationPerson);
}

void TfrmEditVisitor::btResponsiblePersonClick() {
    ChoosePerson(cbeResponsiblePerson, SSelectResponsiblePerson);
}

} // namespace kord
