/*
 * Loads a single time registration rule into the widgets and writes it back after checking the
 * input. SetObject copies the rule's personnel into the form's own set FCardHolders and, for an
 * exception type, switches the form into the type layout. Picking a type runs cbTypeChange, which
 * fills a new exception from that template. WriteObject finishes its checks before the first
 * setter; WriteDependents then replaces the rule's personnel from FCardHolders if the structure
 * was modified. The room goes through FRoomSelection, which is settled after the room box has
 * filled itself on showing.
 */
#include "desk/editors/frmEditWorktimeException.h"

#include "core/access/Room.h"
#include "core/model/Comment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/common/DisplayStrings.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/views/frameViewCardHolderSet.h"
#include "rtl/Exception.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kord {

const char* const SNameShouldNotBeEmpty = "Name should not be empty";
const char* const SPleaseSelectDefaultInterval = "Please, select default interval";
const char* const SPleaseSelectExceptionType = "Please, select worktime exception type";
const char* const SSelectEmployeeOrGroup = "You should select employee or group";
const char* const SOnlyFutureIntervalAllowed = "Only future interval is allowed";
const char* const SFinishShouldBeGreater = "Finish of interval should be greater then start";
const char* const SPleaseSelectTax = "Please, select tax";

namespace {

constexpr double MillisecondsPerDay = 86400000.0;

bool BackdatedInputEnabled() {
    // Without settings the answer is no, so the stricter rule applies: only future intervals.
    return Settings && Settings->GetBackdatedWorktimeExceptionsInputEnabled();
}

// The periods a type may default to when exceptions may not start in the past: none that has begun.
bool OfferedWithoutBackdating(TPredefinedPeriod period) {
    // pdpSeveralDaysFromToday is left out because its first day has already begun, while
    // pdpSeveralDaysFromTomorrow stays.
    return period == pdpNone || period == pdpNextMonth || period == pdpNextWeek || period == pdpNextDay ||
           period == pdpSeveralDaysFromTomorrow;
}

} // namespace

// The whole part of a moment counts days and the fraction is the time of day: 06:00 is 21600000
// ms, and 21600000 / 86400000 adds 0.25 to the date.
double PickedMoment(const QDateEdit* date, const QTimeEdit* time) {
    return QDateToModelDate(date->date()) + time->time().msecsSinceStartOfDay() / MillisecondsPerDay;
}

// The reverse of PickedMoment: 45000.75 leaves the fraction 0.75, which is 64800000 ms and shows
// as 18:00. Rounding matters because a fraction is seldom exact in binary, and cutting it off
// could show a time one millisecond, and so one displayed minute, too early.
void ShowMoment(QDateEdit* date, QTimeEdit* time, double moment) {
    date->setDate(ModelDateToQDate(moment));
    const double milliseconds = std::round((moment - std::floor(moment)) * MillisecondsPerDay);
    // A fraction just below one can round up to 86400000 ms, which is not a valid QTime. The cap
    // at 86399999 keeps it at the last millisecond of the same day.
    time->setTime(
        QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::min(milliseconds, MillisecondsPerDay - 1))));
}

TfrmEditWorktimeException::TfrmEditWorktimeException(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditWorktimeException");
    setWindowTitle(tr("Worktime exception"));
    // The form's working set of personnel. It lives as long as the form, is refilled by SetObject
    // and is destroyed in the destructor.
    FCardHolders = TCardHolderSet::Create(nullptr, false);

    auto* grid = new QGridLayout();
    GetBodyLayout()->addLayout(grid);
    lblType = new QLabel(tr("Type"), this);
    cbType = new QComboBox(this);
    cbType->setObjectName("cbType");
    lblType->setBuddy(cbType);
    grid->addWidget(lblType, 0, 0);
    grid->addWidget(cbType, 0, 1, 1, 3);
    lblName = new QLabel(tr("Name"), this);
    ledName = new QLineEdit(this);
    ledName->setObjectName("ledName");
    lblName->setBuddy(ledName);
    grid->addWidget(lblName, 1, 0);
    grid->addWidget(ledName, 1, 1, 1, 3);

    gbInterval = new QGroupBox(tr("Interval"), this);
    gbInterval->setObjectName("gbInterval");
    auto* interval = new QGridLayout(gbInterval);
    lblFrom = new QLabel(tr("From"), gbInterval);
    dtStart = NewDatePicker(gbInterval, "dtStart");
    tmStart = new QTimeEdit(gbInterval);
    tmStart->setObjectName("tmStart");
    tmStart->setDisplayFormat("HH:mm");
    lblTo = new QLabel(tr("To"), gbInterval);
    dtFinish = NewDatePicker(gbInterval, "dtFinish");
    tmFinish = new QTimeEdit(gbInterval);
    tmFinish->setObjectName("tmFinish");
    tmFinish->setDisplayFormat("HH:mm");
    interval->addWidget(lblFrom, 0, 0);
    interval->addWidget(dtStart, 0, 1);
    interval->addWidget(tmStart, 0, 2);
    interval->addWidget(lblTo, 1, 0);
    interval->addWidget(dtFinish, 1, 1);
    interval->addWidget(tmFinish, 1, 2);
    lblDefaultPeriod = new QLabel(tr("Default"), gbInterval);
    cbDefaultPeriod = new QComboBox(gbInterval);
    cbDefaultPeriod->setObjectName("cbDefaultPeriod");
    lblDefaultPeriod->setBuddy(cbDefaultPeriod);
    lblDays = new QLabel(tr("Days"), gbInterval);
    seDays = new QSpinBox(gbInterval);
    seDays->setObjectName("seDays");
    // The spin box clamps to this range, so a type with a stored count of 0 shows 1, and
    // WriteObject never stores less than 1.
    seDays->setRange(1, 9999);
    lblDays->setBuddy(seDays);
    interval->addWidget(lblDefaultPeriod, 2, 0);
    interval->addWidget(cbDefaultPeriod, 2, 1, 1, 2);
    interval->addWidget(lblDays, 3, 0);
    interval->addWidget(seDays, 3, 1);
    interval->setColumnStretch(3, 1);
    // An exception has no use for these four. ApplyTypeLayout shows the period box for a type, and
    // UpdateControls shows the day count when the chosen period needs one.
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{lblDefaultPeriod, cbDefaultPeriod, lblDays, seDays})
        hidden->hide();
    grid->addWidget(gbInterval, 2, 0, 1, 4);

    lblRoom = new QLabel(tr("Room"), this);
    cbRoomsPlace = new QComboBox(this);
    cbRoomsPlace->setObjectName("cbRoomsPlace");
    grid->addWidget(lblRoom, 3, 0);
    grid->addWidget(cbRoomsPlace, 3, 1, 1, 3);
    lblTax = new QLabel(tr("Tax"), this);
    eTax = new QLineEdit(this);
    eTax->setObjectName("eTax");
    lblTax->setBuddy(eTax);
    lblSubject = new QLabel(tr("Subject"), this);
    cbSubject = new QComboBox(this);
    cbSubject->setObjectName("cbSubject");
    lblSubject->setBuddy(cbSubject);
    grid->addWidget(lblTax, 4, 0);
    grid->addWidget(eTax, 4, 1);
    grid->addWidget(lblSubject, 4, 2);
    grid->addWidget(cbSubject, 4, 3);
    cbBlockCards = new QCheckBox(tr("Block cards"), this);
    cbBlockCards->setObjectName("cbBlockCards");
    lblChanged = new QLabel(tr("Changed"), this);
    stLastModified = new QLabel(this);
    stLastModified->setObjectName("stLastModified");
    grid->addWidget(cbBlockCards, 5, 1);
    grid->addWidget(lblChanged, 5, 2);
    grid->addWidget(stLastModified, 5, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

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
    // The personnel list takes what the form gains in height.
    GetBodyLayout()->addWidget(gbPersonnel, 1);

    // FormCreate: the types, the room box, the subjects.
    std::vector<TModelObject*> types;
    // The null check sits in the loop condition, so without a list of types the box gets no types
    // and the form still opens.
    for (int32_t i = 0; WorktimeExceptionTypes && i < WorktimeExceptionTypes->GetCount(); ++i)
        types.push_back(WorktimeExceptionTypes->GetRule(i));
    FillObjectList(cbType, types, QString::fromUtf8(ModelString(sNone)), true);
    // ReadObject selects the same index 0 for a rule that has no type.
    cbType->setCurrentIndex(0);
    cbRooms = new TRoomsBox(this);
    cbRooms->setObjectName("cbRooms");
    cbRooms->SetImages(MainSmallImages());
    cbRooms->ReplaceComboBox(cbRoomsPlace);
    lblRoom->setBuddy(cbRooms);
    cbRooms->Refill();
    FRoomSelection.Attach(cbRooms);
    for (size_t i = 0; i < TimeRegistrationSubjectStrings.size(); ++i)
        cbSubject->addItem(tr(TimeRegistrationSubjectStrings[i]), static_cast<int>(i));

    // The signals are connected only after the boxes are filled. Adding the first entry to an
    // empty box changes its current index, which would otherwise run the change handlers during
    // construction.
    QObject::connect(cbType, &QComboBox::currentIndexChanged, this, [this] { cbTypeChange(); });
    QObject::connect(ledName, &QLineEdit::textChanged, this, [this] { ledNameChange(); });
    QObject::connect(cbSubject, &QComboBox::currentIndexChanged, this, [this] { cbSubjectChange(); });
    QObject::connect(cbDefaultPeriod, &QComboBox::currentIndexChanged, this,
                     [this] { cbDefaultPeriodChange(); });
    QObject::connect(cbRooms, &QComboBox::currentIndexChanged, this, [this] {
        // The entry a box selects as it fills its list on showing is no choice of the operator.
        if (!cbRooms->GetRefillPending()) ControlChanged(cbRooms);
    });
    QObject::connect(eTax, &QLineEdit::textChanged, this, [this] { ControlChanged(eTax); });
    QObject::connect(cbBlockCards, &QCheckBox::toggled, this, [this] { ControlChanged(cbBlockCards); });
    QObject::connect(seDays, &QSpinBox::valueChanged, this, [this] { ControlChanged(seDays); });
    QObject::connect(dtStart, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtStart); });
    QObject::connect(tmStart, &QTimeEdit::timeChanged, this, [this] { ControlChanged(tmStart); });
    QObject::connect(dtFinish, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtFinish); });
    QObject::connect(tmFinish, &QTimeEdit::timeChanged, this, [this] { ControlChanged(tmFinish); });
    QObject::connect(btChangePersonnel, &QPushButton::clicked, this, [this] { btChangePersonnelClick(); });
    resize(480, 520);
}

TfrmEditWorktimeException::~TfrmEditWorktimeException() {
    // The frame is a child widget and is deleted only after this body has run, so it must let go
    // of the set before the set is destroyed.
    frameViewCardHolderSet1->SetObject(nullptr);
    FCardHolders->Clear();
    FCardHolders->Destroy();
}

void TfrmEditWorktimeException::SetObject(TOBPersistent* object) {
    TfrmEditObject::SetObject(object);
    // The frame is detached while the set is emptied and refilled, and gets it back once the
    // contents are complete. An object without personnel leaves the set empty.
    frameViewCardHolderSet1->SetObject(nullptr);
    FCardHolders->Clear();
    if (auto* rule = dynamic_cast<TTRRuleSingle*>(object); rule && rule->GetCardHolders())
        FCardHolders->AddSet(*rule->GetCardHolders());
    frameViewCardHolderSet1->SetObject(FCardHolders);
    // The layout is switched once and never back: FTypeLayout stays true for the life of the form,
    // so a form that has shown a type keeps the type layout. The reload follows because ReadObject
    // can select the default period only after ApplyTypeLayout has filled the box.
    if (dynamic_cast<TWorktimeExceptionType*>(object) && !FTypeLayout) {
        ApplyTypeLayout();
        Reload();
    }
}

void TfrmEditWorktimeException::ApplyTypeLayout() {
    // Set before UpdateControls runs below, which shows the day count only if this flag is true.
    FTypeLayout = true;
    const bool backdated = BackdatedInputEnabled();
    {
        // Filling and preselecting the box is not an edit, so its signal must not reach
        // cbDefaultPeriodChange.
        const QSignalBlocker blocker(cbDefaultPeriod);
        cbDefaultPeriod->clear();
        for (size_t i = 0; i < PredefinedPeriodStrings.size(); ++i) {
            const auto period = static_cast<TPredefinedPeriod>(i);
            if (backdated || OfferedWithoutBackdating(period))
                cbDefaultPeriod->addItem(tr(PredefinedPeriodStrings[i]), static_cast<int>(i));
        }
        // Sorting by the displayed text breaks the match between position and period value. That
        // is why the period is looked up by the entry's data and not by its index.
        cbDefaultPeriod->model()->sort(0);
        // pdpNextDay is offered with and without backdating, so this lookup finds an entry in both
        // cases.
        cbDefaultPeriod->setCurrentIndex(cbDefaultPeriod->findData(static_cast<int>(pdpNextDay)));
    }
    setWindowTitle(tr("Worktime exception type"));
    lblType->hide();
    cbType->hide();
    lblName->setText(tr("Type"));
    for (QWidget* shown : std::initializer_list<QWidget*>{lblDefaultPeriod, cbDefaultPeriod})
        shown->show();
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{lblFrom, dtStart, tmStart, lblTo, dtFinish, tmFinish})
        hidden->hide();
    UpdateControls(nullptr);
}

void TfrmEditWorktimeException::ReadObject() {
    TfrmEditObject::ReadObject();
    auto* rule = dynamic_cast<TTRRuleSingle*>(GetObject());
    if (!rule) return;
    SelectListObject(cbType, rule->GetWorktimeExceptionType());
    if (!rule->GetWorktimeExceptionType()) cbType->setCurrentIndex(0);
    ledName->setText(QString::fromStdString(rule->GetName()));
    // Setting the text above runs ledNameChange when the text differs, which raises the flag.
    // Clearing it afterwards keeps a loaded name from counting as typed.
    FNameTyped = false;
    const TInterval interval = rule->GetInterval();
    ShowMoment(dtStart, tmStart, interval.Start);
    ShowMoment(dtFinish, tmFinish, interval.Finish);
    FRoomSelection.Select(rule->GetRoom());
    eTax->setText(QString::fromStdString(TimeRegistrationTaxToStr(rule->GetTax())));
    SelectSubject(rule->GetSubject());
    cbBlockCards->setChecked(rule->GetBlockCardsRequired());
    // Called directly because the subject box sends no signal if its index stays the same. It
    // comes after the tick is set, so a stored tick is cleared when the subject is not
    // trsReasonedStayingOut.
    ApplyBlockCardsRule();
    stLastModified->setText(
        QString::fromStdString(FormatDateTime("dd.mm.yy HH:nn", rule->GetLastModified())));
    if (auto* type = dynamic_cast<TWorktimeExceptionType*>(rule)) {
        // A stored period that is not offered, such as pdpSeveralDaysFromToday without backdating,
        // gives index -1. The box is then empty and WriteObject refuses to save until a period is
        // chosen.
        cbDefaultPeriod->setCurrentIndex(
            cbDefaultPeriod->findData(static_cast<int>(type->GetDefaultPeriod())));
        seDays->setValue(type->GetDays());
    }
}

void TfrmEditWorktimeException::showEvent(QShowEvent* event) {
    // The room box fills its list as it shows, before the form hears of it.
    TfrmEditObject::showEvent(event);
    // Must follow the base call, since a room selected by ReadObject can be settled only in a
    // filled list.
    FRoomSelection.Settle();
}

void TfrmEditWorktimeException::UpdateControls(QObject* changed) {
    TfrmEditObject::UpdateControls(changed);
    // With nothing selected the period becomes -1, which matches neither of the periods counted in
    // days, so the day count stays hidden.
    const int period = cbDefaultPeriod->currentData().isValid() ? cbDefaultPeriod->currentData().toInt() : -1;
    const bool days =
        FTypeLayout && (period == pdpSeveralDaysFromToday || period == pdpSeveralDaysFromTomorrow);
    lblDays->setVisible(days);
    seDays->setVisible(days);
}

void TfrmEditWorktimeException::SelectSubject(int32_t subject) {
    // A subject without an entry gives index -1 and leaves the box empty, which
    // ApplyBlockCardsRule treats as no absence.
    cbSubject->setCurrentIndex(cbSubject->findData(static_cast<int>(subject)));
}

void TfrmEditWorktimeException::ApplyBlockCardsRule() {
    const bool absence =
        cbSubject->currentData().isValid() && cbSubject->currentData().toInt() == trsReasonedStayingOut;
    cbBlockCards->setEnabled(absence);
    if (!absence) cbBlockCards->setChecked(false);
}

void TfrmEditWorktimeException::ledNameChange() {
    // Also when a type writes the name: from then on the name counts as typed.
    FNameTyped = true;
    ControlChanged(ledName);
}

void TfrmEditWorktimeException::cbSubjectChange() {
    ApplyBlockCardsRule();
    ControlChanged(cbSubject);
}

void TfrmEditWorktimeException::cbDefaultPeriodChange() {
    ControlChanged(cbDefaultPeriod);
    // The day count depends on this box, so it is refreshed here without relying on ControlChanged
    // to do it.
    UpdateControls(cbDefaultPeriod);
}

void TfrmEditWorktimeException::cbTypeChange() {
    ControlChanged(cbType);
    // ReadObject also changes the type box. Without this return the template's values would
    // overwrite those just read from the rule.
    if (GetLoading()) return;
    auto* type = dynamic_cast<TWorktimeExceptionType*>(SelectedListObject(cbType));
    if (!type) return;
    const bool replace = GetIsNew() && !FNameTyped;
    // For a new exception the first type chosen supplies the name. Writing it runs ledNameChange,
    // so choosing a second type keeps that name unless the operator has emptied the box. An
    // existing exception gets a name only if the box is blank.
    if (replace || ledName->text().trimmed().isEmpty()) {
        const std::string name = TimeRegistrationExceptions
                                     ? TimeRegistrationExceptions->MakeUniqueName(type->GetName())
                                     : type->GetName();
        ledName->setText(QString::fromStdString(name));
    }
    // The type's personnel are taken only into an empty list, so people already chosen are neither
    // replaced nor mixed with the template's.
    if (FCardHolders->GetCount() == 0 && type->GetCardHolders()) {
        FCardHolders->AddSet(*type->GetCardHolders());
        frameViewCardHolderSet1->Refresh();
    }
    // From here on only a new exception is filled. Changing the type of an existing one keeps its
    // interval, room, tax and subject.
    if (!GetIsNew()) return;
    const TInterval interval = type->GetInterval();
    ShowMoment(dtStart, tmStart, interval.Start);
    ShowMoment(dtFinish, tmFinish, interval.Finish);
    // A type may have no room; the room already selected then stays.
    if (type->GetRoom()) {
        FRoomSelection.Select(type->GetRoom());
        // The room box's own handler keeps quiet while a refill is pending, so the change is
        // reported here as well.
        ControlChanged(cbRooms);
    }
    eTax->setText(QString::fromStdString(TimeRegistrationTaxToStr(type->GetTax())));
    SelectSubject(type->GetSubject());
    // Done after the subject, because a changed subject runs ApplyBlockCardsRule, which may clear
    // the tick.
    cbBlockCards->setEnabled(type->GetSubject() == trsReasonedStayingOut);
    cbBlockCards->setChecked(type->GetBlockCardsRequired());
}

void TfrmEditWorktimeException::btChangePersonnelClick() {
    // The dialog works on the form's own set, so the rule keeps its personnel until
    // WriteDependents. If it returns false, the form is not marked as modified.
    if (!TfrmEditModelSet::EditSet(FCardHolders, nullptr, true, this)) return;
    frameViewCardHolderSet1->Refresh();
    MarkModified(btChangePersonnel, true);
}

// Puts the focus on the control to be corrected and leaves by an exception. It never returns, so
// the checks in WriteObject need no return of their own and may rely on what was tested before.
void TfrmEditWorktimeException::Fail(QWidget* control, const char* message) {
    control->setFocus();
    throw Exception(DisplayText(message).toStdString());
}

// The checks, including the reading of the tax, come before the first setter, so a refused input
// leaves the rule without a half-written mix of old and new values. Keep new checks above SetName.
void TfrmEditWorktimeException::WriteObject() {
    TfrmEditObject::WriteObject();
    auto* rule = dynamic_cast<TTRRuleSingle*>(GetObject());
    if (!rule) return;
    auto* exceptionType = dynamic_cast<TWorktimeExceptionType*>(rule);
    const std::string name = ledName->text().trimmed().toStdString();
    if (name.empty()) Fail(ledName, SNameShouldNotBeEmpty);
    if (exceptionType && !cbDefaultPeriod->currentData().isValid())
        Fail(cbDefaultPeriod, SPleaseSelectDefaultInterval);
    auto* type = dynamic_cast<TWorktimeExceptionType*>(SelectedListObject(cbType));
    const double start = PickedMoment(dtStart, tmStart);
    const double finish = PickedMoment(dtFinish, tmFinish);
    auto* room = dynamic_cast<TRoom*>(FRoomSelection.GetObject());
    // A type is a template and skips these checks: it may be saved without room or personnel, and
    // its hidden date fields are not examined.
    if (!exceptionType) {
        if (!type) Fail(cbType, SPleaseSelectExceptionType);
        if (FCardHolders->GetCount() == 0) Fail(btChangePersonnel, SSelectEmployeeOrGroup);
        // A start equal to the present moment is refused too, since only a later one counts as
        // future.
        if (!BackdatedInputEnabled() && start <= NowDateTime()) Fail(dtStart, SOnlyFutureIntervalAllowed);
        // An empty interval is refused as well: 09:00 to 09:00 on the same day fails.
        if (start >= finish) Fail(dtFinish, SFinishShouldBeGreater);
        if (!room) Fail(cbRooms, SPleaseSelectRoomComma);
    }
    bool converted = false;
    const double tax = eTax->text().trimmed().toDouble(&converted);
    if (!converted) Fail(eTax, SPleaseSelectTax);

    rule->SetName(name);
    rule->SetRoom(room);
    rule->SetTax(tax);
    rule->SetSubject(static_cast<TTimeRegistrationSubject>(cbSubject->currentData().toInt()));
    if (exceptionType) {
        // A type stores the rule's own fields and its default period; its interval follows from that.
        exceptionType->SetDefaultPeriod(
            static_cast<TPredefinedPeriod>(cbDefaultPeriod->currentData().toInt()));
        exceptionType->SetDays(seDays->value());
        return;
    }
    rule->SetWorktimeExceptionType(type);
    rule->SetInterval(TInterval{start, finish});
    rule->SetBlockCardsRequired(cbBlockCards->isChecked());
    // Reached only for an exception; a type has returned above and gets no new time here.
    rule->SetLastModified(NowDateTime());
}

void TfrmEditWorktimeException::WriteDependents() {
    // Read before the base call, so the decision below does not depend on what that call does to
    // the flag.
    const bool personnelChanged = GetStructureModified();
    TfrmEditObject::WriteDependents();
    auto* rule = dynamic_cast<TTRRuleSingle*>(GetObject());
    if (!personnelChanged || !rule || !rule->GetCardHolders()) return;
    TCardHolderSet* holders = rule->GetCardHolders();
    // Cleared first so that people removed in the form also leave the rule; adding alone would
    // merge both lists.
    holders->Clear();
    holders->AddSet(*FCardHolders);
}

} // namespace kord
