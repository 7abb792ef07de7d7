/*
 * Edits an assignment: its reason, the people it covers, its period and its worktime rules. The
 * people are edited in FCardHolders, a working set that SetObject fills from the assignment and
 * WriteDependents copies back. The names and the period go directly between controls and objects
 * in ReadObject and WriteObject, while the rules are edited in a frame of their own, applied from
 * WriteDependents. The view of the people points at FCardHolders, so it is detached before
 * SetObject or the destructor clears that set.
 */
#include "desk/editors/frmEditAssignment.h"

#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/EndOfDay.h"
#include "desk/editors/frameEditWorktimeRuleSet.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/editors/frmEditWorktimeException.h"
#include "desk/views/frameViewCardHolderSet.h"

#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

QTimeEdit* NewSecondsPicker(QWidget* parent, const char* objectName) {
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(objectName);
    // Set explicitly because the period is edited to the second, which a locale's default time
    // format may not show.
    picker->setDisplayFormat("HH:mm:ss");
    return picker;
}

} // namespace

TfrmEditAssignment::TfrmEditAssignment(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditAssignment");
    setWindowTitle(tr("Assignment"));
    // The form owns this set and destroys it in its destructor; the assignment keeps a separate
    // one.
    FCardHolders = TCardHolderSet::Create(nullptr, false);

    auto* name = new QHBoxLayout();
    lblName = new QLabel(tr("Reason"), this);
    ledName = new QLineEdit(this);
    ledName->setObjectName("ledName");
    lblName->setBuddy(ledName);
    name->addWidget(lblName);
    name->addWidget(ledName, 1);
    GetBodyLayout()->addLayout(name);

    gbPersonnel = new QGroupBox(tr("Personnel"), this);
    gbPersonnel->setObjectName("gbPersonnel");
    auto* personnel = new QVBoxLayout(gbPersonnel);
    btChangePersonnel = new QPushButton(tr("Change..."), gbPersonnel);
    btChangePersonnel->setObjectName("btChangePersonnel");
    auto* personnelButtons = new QHBoxLayout();
    personnelButtons->addWidget(btChangePersonnel);
    personnelButtons->addStretch(1);
    personnel->addLayout(personnelButtons);
    frameViewCardHolderSet1 = new TframeViewCardHolderSet(gbPersonnel);
    personnel->addWidget(frameViewCardHolderSet1, 1);
    GetBodyLayout()->addWidget(gbPersonnel, 1);

    gbPeriod = new QGroupBox(tr("Period"), this);
    gbPeriod->setObjectName("gbPeriod");
    auto* period = new QGridLayout(gbPeriod);
    dtpValidFromDate = NewDatePicker(gbPeriod, "dtpValidFromDate");
    dtpValidFromTime = NewSecondsPicker(gbPeriod, "dtpValidFromTime");
    dtpExpiresDate = NewDatePicker(gbPeriod, "dtpExpiresDate");
    dtpExpiresTime = NewSecondsPicker(gbPeriod, "dtpExpiresTime");
    period->addWidget(new QLabel(tr("Valid from"), gbPeriod), 0, 0);
    period->addWidget(dtpValidFromDate, 0, 1);
    period->addWidget(dtpValidFromTime, 0, 2);
    period->addWidget(new QLabel(tr("Expires"), gbPeriod), 1, 0);
    period->addWidget(dtpExpiresDate, 1, 1);
    period->addWidget(dtpExpiresTime, 1, 2);
    period->setColumnStretch(3, 1);
    GetBodyLayout()->addWidget(gbPeriod);

    gbWorktime = new QGroupBox(tr("Worktime"), this);
    gbWorktime->setObjectName("gbWorktime");
    auto* worktime = new QVBoxLayout(gbWorktime);
    frameEditWorktimeRuleSet1 = new TframeEditWorktimeRuleSet(gbWorktime);
    // Goes with the frame's Apply, which WriteDependents calls when the form's changes are
    // written.
    frameEditWorktimeRuleSet1->SetDirectEdit(false);
    worktime->addWidget(frameEditWorktimeRuleSet1, 1);
    auto* worktimeName = new QHBoxLayout();
    lblWorktimeName = new QLabel(tr("Worktime name"), gbWorktime);
    ledWorktimeName = new QLineEdit(gbWorktime);
    ledWorktimeName->setObjectName("ledWorktimeName");
    lblWorktimeName->setBuddy(ledWorktimeName);
    worktimeName->addWidget(lblWorktimeName);
    worktimeName->addWidget(ledWorktimeName, 1);
    worktime->addLayout(worktimeName);
    GetBodyLayout()->addWidget(gbWorktime, 1);

    QObject::connect(ledName, &QLineEdit::textChanged, this, [this] { ControlChanged(ledName); });
    QObject::connect(ledWorktimeName, &QLineEdit::textChanged, this,
                     [this] { ControlChanged(ledWorktimeName); });
    // The pointer is captured by copy, since the loop variable no longer exists when the signal
    // fires.
    for (QDateEdit* date : {dtpValidFromDate, dtpExpiresDate})
        QObject::connect(date, &QDateEdit::dateChanged, this, [this, date] { ControlChanged(date); });
    for (QTimeEdit* time : {dtpValidFromTime, dtpExpiresTime})
        QObject::connect(time, &QTimeEdit::timeChanged, this, [this, time] { ControlChanged(time); });
    QObject::connect(btChangePersonnel, &QPushButton::clicked, this, [this] { btChangePersonnelClick(); });
    // The dialog's own Copy: the scheme takes the chosen template's name.
    QObject::disconnect(frameEditWorktimeRuleSet1->btnCopy, &QPushButton::clicked, frameEditWorktimeRuleSet1,
                        nullptr);
    // With the frame's own handler disconnected, one click makes one copy: the slot connected here
    // calls the frame's btnCopyClick itself and then looks at the template.
    QObject::connect(frameEditWorktimeRuleSet1->btnCopy, &QPushButton::clicked, this,
                     [this] { frameEditWorktimeRuleSet1btnCopyClick(); });
    resize(560, 600);
}

// The frames are child widgets, deleted by the QWidget base only after this body has run. They
// have to let go of their sets first, or the view would be left pointing at a destroyed
// FCardHolders.
TfrmEditAssignment::~TfrmEditAssignment() {
    frameEditWorktimeRuleSet1->SetObject(nullptr);
    frameViewCardHolderSet1->SetObject(nullptr);
    FCardHolders->Clear();
    FCardHolders->Destroy();
}

TAssignment* TfrmEditAssignment::Assignment() const {
    return dynamic_cast<TAssignment*>(GetObject());
}

// The view is detached while the working set is refilled and attached again afterwards, so it
// never shows a half-filled set. With no assignment the set stays empty, and with no scheme the
// rules frame gets null.
void TfrmEditAssignment::SetObject(TOBPersistent* object) {
    auto* assignment = dynamic_cast<TAssignment*>(object);
    TfrmEditObject::SetObject(object);
    frameViewCardHolderSet1->SetObject(nullptr);
    FCardHolders->Clear();
    if (assignment && assignment->GetCardHolders()) FCardHolders->AddSet(*assignment->GetCardHolders());
    frameViewCardHolderSet1->SetObject(FCardHolders);
    TWTScheme* scheme = assignment ? assignment->GetWorktimeScheme() : nullptr;
    frameEditWorktimeRuleSet1->SetObject(scheme ? scheme->GetTRRules() : nullptr);
}

void TfrmEditAssignment::ReadObject() {
    TfrmEditObject::ReadObject();
    TAssignment* assignment = Assignment();
    if (!assignment) return;
    ledName->setText(QString::fromStdString(assignment->GetName()));
    // An assignment without a worktime scheme shows an empty name here, and WriteObject checks for
    // the scheme again before it stores one.
    ledWorktimeName->setText(assignment->GetWorktimeScheme()
                                 ? QString::fromStdString(assignment->GetWorktimeScheme()->GetName())
                                 : QString());
    ShowMoment(dtpValidFromDate, dtpValidFromTime, assignment->GetInterval().Start);
    ShowMoment(dtpExpiresDate, dtpExpiresTime, assignment->GetInterval().Finish);
}

// Writes the names and the period only; the people and the rules are left to WriteDependents.
void TfrmEditAssignment::WriteObject() {
    TfrmEditObject::WriteObject();
    TAssignment* assignment = Assignment();
    if (!assignment) return;
    assignment->SetName(ledName->text().toStdString());
    if (TWTScheme* scheme = assignment->GetWorktimeScheme())
        scheme->SetName(ledWorktimeName->text().toStdString());
    // Each end joins its date box and time box into one moment. Start and finish then go through
    // the same adjustment, so the interval is built from two values treated alike.
    const double start = AdjustToEndOfDay(PickedMoment(dtpValidFromDate, dtpValidFromTime));
    const double finish = AdjustToEndOfDay(PickedMoment(dtpExpiresDate, dtpExpiresTime));
    assignment->SetInterval(TInterval{start, finish});
}

void TfrmEditAssignment::WriteDependents() {
    // Read before the base call, which may reset the flag; the test below needs the state as the
    // operator left it.
    const bool personnelChanged = GetStructureModified();
    TfrmEditObject::WriteDependents();
    frameEditWorktimeRuleSet1->Apply();
    TAssignment* assignment = Assignment();
    // Without a change of personnel the assignment's own set is not touched, so editing just the
    // reason does not empty and refill it. The rules have been applied by this point in either
    // case.
    if (!personnelChanged || !assignment || !assignment->GetCardHolders()) return;
    TCardHolderSet* holders = assignment->GetCardHolders();
    // The set is replaced as a whole, which covers removals as well as additions: with people 1
    // and 2 in the assignment and 2 and 3 in the working set, the result is 2 and 3. AddSet alone
    // would leave 1 in.
    holders->Clear();
    holders->AddSet(*FCardHolders);
}

void TfrmEditAssignment::btChangePersonnelClick() {
    // The dialog is given the working set, so the assignment keeps its people until
    // WriteDependents runs. A false return leaves the view and the modified state as they were.
    if (!TfrmEditModelSet::EditSet(FCardHolders, nullptr, true, this)) return;
    frameViewCardHolderSet1->Refresh();
    MarkModified(btChangePersonnel, true);
}

// Whether a template was taken is judged by comparing the frame's last template before and after
// the copy. The name box changes only for a different, non-null template, and a new text there
// reaches ControlChanged through textChanged, so it counts as an edit.
void TfrmEditAssignment::frameEditWorktimeRuleSet1btnCopyClick() {
    const TWTSchemeTemplate* before = frameEditWorktimeRuleSet1->GetLastTemplate();
    frameEditWorktimeRuleSet1->btnCopyClick();
    const TWTSchemeTemplate* chosen = frameEditWorktimeRuleSet1->GetLastTemplate();
    if (chosen && chosen != before) ledWorktimeName->setText(QString::fromStdString(chosen->GetName()));
}

} // namespace kord
