/*
 * Lets the operator edit a copy of a cardholder filter's criteria in a modal dialog. Execute
 * builds the form, Load copies the filter into the boxes, and Save writes them back only after OK.
 * Rows stand at the index of their field in Fields, so a row may exist without a definition, and
 * Save passes over it. The value lists are gathered from the model only when a box is first used,
 * with flags that keep each gathering from running again. The lists are suggestions: every box is
 * editable, and its text alone is what gets saved.
 */
#include "desk/filters/frmEditFieldsFilter.h"

#include "core/access/AccessPoint.h"
#include "core/access/Room.h"
#include "core/fields/OBField.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorktimeTypes.h"
#include "core/reports/PersonnelFilter.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/common/OperatorRights.h"

#include <QtCore/QDate>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>

namespace kord {

const char* const SSelectEmployeesByAdditionalFields = "Select employees by additional fields";

namespace {

// An editable value box that gathers its list when it first drops down or takes a key.
class TFieldsFilterBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Called on every drop-down and every key, so the callback itself must return quickly once its
    // list is filled.
    std::function<void()> OnDropDown;

    void showPopup() override {
        if (OnDropDown) OnDropDown();
        QComboBox::showPopup();
    }

protected:
    // Fills first, so that arrow keys and completion already find the gathered items when the base
    // class handles the key.
    void keyPressEvent(QKeyEvent* event) override {
        if (OnDropDown) OnDropDown();
        QComboBox::keyPressEvent(event);
    }
};

// The hourglass while a list is gathered.
class TFieldsFilterWaitCursor {
public:
    // Qt keeps override cursors on a stack. The constructor pushes one and the destructor pops it
    // on every way out, and copying is barred because a copy would pop a second time.
    TFieldsFilterWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TFieldsFilterWaitCursor() { QApplication::restoreOverrideCursor(); }
    TFieldsFilterWaitCursor(const TFieldsFilterWaitCursor&) = delete;
    TFieldsFilterWaitCursor& operator=(const TFieldsFilterWaitCursor&) = delete;
};

// Adds a text the list does not hold yet; the edited text stays as it was.
void FieldsFilterAdd(QComboBox* list, const std::string& text) {
    const QString item = QString::fromStdString(text);
    // MatchFixedString alone ignores case. With the case flag, "Sales" and "sales" stay two
    // entries, while a second "Sales" is dropped.
    if (list->findText(item, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        // Adding the first item to an empty combo box makes it current and puts its text into the
        // edit line, which would turn a mere suggestion into a criterion. The text is therefore
        // kept and put back.
        const QString edited = list->currentText();
        list->addItem(item);
        list->setEditText(edited);
    }
}

// Orders the entries as text, not as numbers: periods 7 and 10 come out as "10", "7". The edited
// text is restored here too, so sorting can't change what Save reads.
void FieldsFilterSort(QComboBox* list) {
    const QString edited = list->currentText();
    list->model()->sort(0);
    list->setEditText(edited);
}

// A schedule's name, its start date where it counts, and its period in days (and "Weekly").
void FieldsFilterScheduleEntry(const TSchedule& schedule, double startDate, QComboBox* names,
                               QComboBox* startDates, QComboBox* periods) {
    FieldsFilterAdd(names, schedule.GetName());
    // A start date matters only where the cycle is longer than one day and not tied to the week. A
    // null startDates means the caller has no date to offer, and startDate is then not read.
    if (startDates && !schedule.GetIsWeek() && schedule.GetPeriod() > 1)
        FieldsFilterAdd(startDates, FormatDate(SScheduleStartDateFormat, startDate));
    // A weekly schedule adds two entries, "Weekly" and its number of days, so the operator can
    // pick either form.
    if (schedule.GetIsWeek()) FieldsFilterAdd(periods, SScheduleWeekly);
    FieldsFilterAdd(periods, std::to_string(schedule.GetPeriod()));
}

// Today by the local calendar, in the double form that the filter's reference date uses.
double FieldsFilterToday() {
    const QDate today = QDate::currentDate();
    return EncodeDate(today.year(), today.month(), today.day());
}

// Goes through year, month and day, so a time of day within the moment is dropped.
QDate FieldsFilterQDate(double moment) {
    int32_t year = 0, month = 0, day = 0;
    DecodeDate(moment, year, month, day);
    return QDate(year, month, day);
}

} // namespace

// The form works on its own widgets, so after Cancel or closing the window the filter is as it was
// before the call.
bool TfrmEditFieldsFilter::Execute(TCardHolderFilter& filter, QWidget* parent) {
    TfrmEditFieldsFilter form(parent);
    form.Load(filter);
    if (form.GetRowCount() > 0) form.GetRowBox(0)->setFocus();
    if (form.exec() != QDialog::Accepted) return false;
    form.Save(filter);
    return true;
}

// Builds the three tabs and the buttons without reading the model; the filter's values come with
// Load, the lists with the first use of a box.
TfrmEditFieldsFilter::TfrmEditFieldsFilter(QWidget* parent) : QDialog(parent) {
    setObjectName("frmEditFieldsFilter");
    setWindowTitle(SSelectEmployeesByAdditionalFields);
    setMinimumSize(280, 415);
    auto* layout = new QVBoxLayout(this);
    pcFilter = new QTabWidget(this);
    pcFilter->setObjectName("pcFilter");
    layout->addWidget(pcFilter);

    auto* scroll = new QScrollArea(pcFilter);
    scroll->setObjectName("tsGeneral");
    scroll->setWidgetResizable(true);
    // The General page is the scroll area itself, and FitRows casts tsGeneral back to QScrollArea.
    // Another widget type here would make that cast invalid.
    tsGeneral = scroll;
    auto* rows = new QWidget(scroll);
    FRowLayout = new QVBoxLayout(rows);
    FRowLayout->setContentsMargins(4, 4, 4, 4);
    // This stretch stays the last item of the layout and keeps few rows at the top. EnsureRows
    // counts on it when it inserts at count() - 1.
    FRowLayout->addStretch();
    scroll->setWidget(rows);
    pcFilter->addTab(tsGeneral, "General");

    // Adds a page with a form layout and returns the layout; the page itself is reached afterwards
    // through parentWidget().
    const auto tab = [this](const char* name, const char* caption) {
        auto* page = new QWidget(pcFilter);
        page->setObjectName(name);
        pcFilter->addTab(page, caption);
        auto* form = new QFormLayout(page);
        form->setRowWrapPolicy(QFormLayout::WrapAllRows);
        return form;
    };
    QFormLayout* access = tab("tsAccess", "Access");
    // The four boxes share one filler, so using any of them gathers all four lists in a single
    // pass. The callback captures only this, because it outlives the constructor's local
    // variables.
    const auto accessBox = [&](const char* name, const char* caption) {
        QComboBox* box = CreateBox(tsAccess, name, [this] { FillAccessLists(); });
        access->addRow(caption, box);
        return box;
    };
    // Must be set before the first accessBox call, since that lambda reads tsAccess as the parent
    // of the new box.
    tsAccess = access->parentWidget();
    cbAccessPoint = accessBox("cbAccessPoint", "Access point");
    cbAccessSchedule = accessBox("cbAccessSchedule", "Schedule");
    cbAccessScheduleStartDate = accessBox("cbAccessScheduleStartDate", "Schedule start date");
    cbAccessSchedulePeriod = accessBox("cbAccessSchedulePeriod", "Schedule period (=)");
    QFormLayout* worktime = tab("tsWorktime", "Worktime");
    tsWorktime = worktime->parentWidget();
    // Works like accessBox: tsWorktime has to be set already, and all five boxes fill through
    // FillWorktimeLists.
    const auto worktimeBox = [&](const char* name, const char* caption) {
        QComboBox* box = CreateBox(tsWorktime, name, [this] { FillWorktimeLists(); });
        worktime->addRow(caption, box);
        return box;
    };
    cbWorktimeRoom = worktimeBox("cbWorktimeRoom", "Room");
    cbWorktimeSubject = worktimeBox("cbWorktimeSubject", "Subject");
    cbWorktimeSchedule = worktimeBox("cbWorktimeSchedule", "Schedule");
    cbWorktimeScheduleStartDate = worktimeBox("cbWorktimeScheduleStartDate", "Schedule start date");
    cbWorktimeSchedulePeriod = worktimeBox("cbWorktimeSchedulePeriod", "Schedule period (=)");
    dtpWorktimeDate = new QDateEdit(tsWorktime);
    dtpWorktimeDate->setObjectName("dtpWorktimeDate");
    dtpWorktimeDate->setCalendarPopup(true);
    dtpWorktimeDate->setDisplayFormat("dd.MM.yyyy");
    worktime->addRow("Worktime date", dtpWorktimeDate);

    auto* buttons = new QHBoxLayout;
    btnReset = new QPushButton("Reset", this);
    btnReset->setObjectName("btnReset");
    buttons->addWidget(btnReset);
    buttons->addStretch();
    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnReset, &QPushButton::clicked, this, [this] { Reset(); });
    // Gives the form one row even before Load or when no field is permitted. Without a definition
    // such a row has no effect in Save.
    EnsureRows(1);
}

TfrmEditFieldsFilter::~TfrmEditFieldsFilter() = default;

// The callback is stored in the box and later runs with the dialog's this pointer. The dialog is
// an ancestor of the box, so the box does not outlive it.
QComboBox* TfrmEditFieldsFilter::CreateBox(QWidget* parent, const char* name,
                                           std::function<void()> onDropDown) {
    auto* box = new TFieldsFilterBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // Without NoInsert, pressing Enter would add the typed text to the list, which should hold
    // only values gathered from the model.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(180);
    box->OnDropDown = std::move(onDropDown);
    return box;
}

// The order of the boxes must match TCardHolderFilterField, because Load, Save and Reset cast the
// loop index to that type. If CardHolderFilterFieldCount grows, add a box here too: missing
// initialisers become null pointers, and those three methods use the result without a check. An
// index outside the range gives null.
QComboBox* TfrmEditFieldsFilter::GetCriterionBox(int index) const {
    const std::array<QComboBox*, CardHolderFilterFieldCount> boxes = {
        cbAccessPoint,           cbAccessSchedule,  cbAccessScheduleStartDate, cbAccessSchedulePeriod,
        cbWorktimeRoom,          cbWorktimeSubject, cbWorktimeSchedule,        cbWorktimeScheduleStartDate,
        cbWorktimeSchedulePeriod};
    return index >= 0 && index < CardHolderFilterFieldCount ? boxes[static_cast<size_t>(index)] : nullptr;
}

// Only ever adds rows, so a row keeps its index and its box for the life of the dialog. With two
// rows present, EnsureRows(5) makes rows 2, 3 and 4, and EnsureRows(1) makes none.
void TfrmEditFieldsFilter::EnsureRows(int count) {
    while (GetRowCount() < count) {
        const int index = GetRowCount();
        TRow row;
        row.Panel = new QWidget(FRowLayout->parentWidget());
        // The first row has the plain name and later ones carry their index: "pnlGeneral",
        // "pnlGeneral1", "pnlGeneral2".
        row.Panel->setObjectName(index == 0 ? QString("pnlGeneral") : QString("pnlGeneral%1").arg(index));
        auto* rowLayout = new QHBoxLayout(row.Panel);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        row.Label = new QLabel(row.Panel);
        row.Label->setObjectName(index == 0 ? QString("lblFieldName") : QString("lblFieldName%1").arg(index));
        row.Label->setMinimumWidth(90);
        rowLayout->addWidget(row.Label);
        // Captures the index and not the row, because push_back may move the elements of FRows and
        // leave a reference to a row dangling.
        row.Box = CreateBox(row.Panel, "cbFieldValue", [this, index] { FillFieldValues(index); });
        if (index > 0) row.Box->setObjectName(QString("cbFieldValue%1").arg(index));
        row.Box->setProperty("tag", index);
        rowLayout->addWidget(row.Box, 1);
        // Before the closing stretch.
        FRowLayout->insertWidget(FRowLayout->count() - 1, row.Panel);
        FRows.push_back(row);
    }
    // Before the dialog is shown the viewport has no final height to measure, so the first fitting
    // is left to showEvent.
    if (isVisible()) FitRows();
}

void TfrmEditFieldsFilter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitRows();
}

void TfrmEditFieldsFilter::FitRows() {
    auto* scroll = static_cast<QScrollArea*>(tsGeneral);
    // How much the rows exceed the visible part of the tab. With rows 600 high and a viewport of
    // 300, 300 are missing.
    const int missing = scroll->widget()->sizeHint().height() - scroll->viewport()->height();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (missing <= 0 || !screen) return;
    const int limit = screen->availableGeometry().height() * 8 / 10;
    // Only grows, never shrinks. At height 415 with 300 missing and 1000 available on the screen,
    // the limit is 800 and the form becomes 715 high. With 700 available the limit is 560, the
    // form stops there and the rest scrolls.
    if (height() < limit) resize(width(), std::min(height() + missing, limit));
}

void TfrmEditFieldsFilter::Load(const TCardHolderFilter& filter) {
    const std::vector<TFieldCriterion>& criteria = filter.GetFieldCriteria();
    for (int32_t i = 0; Fields && i < Fields->GetCount(); ++i) {
        TOBField* definition = Fields->GetField(i);
        // A field the operator may not use is passed over but keeps its index. If fields 0 and 2
        // are permitted, EnsureRows(3) also makes row 1, which stays without label and definition.
        if (!definition || !IsObjectPermitted(definition)) continue;
        EnsureRows(i + 1);
        TRow& row = FRows[static_cast<size_t>(i)];
        row.Label->setText(QString::fromStdString(definition->GetName()));
        // Criteria are matched by the definition's id, not by its name, so renaming a field does
        // not lose its criterion.
        row.Definition = definition->GetObjectId();
        const auto found =
            std::find_if(criteria.begin(), criteria.end(), [&](const TFieldCriterion& criterion) {
                return criterion.Definition == row.Definition;
            });
        row.Box->setEditText(found == criteria.end() ? QString() : QString::fromStdString(found->Text));
        // Lets the next drop-down gather again. Items already in the box stay, and FieldsFilterAdd
        // skips the ones it meets a second time.
        row.Filled = false;
    }
    for (int index = 0; index < CardHolderFilterFieldCount; ++index)
        GetCriterionBox(index)->setEditText(
            QString::fromStdString(filter.GetCardHolderFields(static_cast<TCardHolderFilterField>(index))));
    dtpWorktimeDate->setDate(FieldsFilterQDate(filter.GetReferenceDate()));
}

void TfrmEditFieldsFilter::Save(TCardHolderFilter& filter) const {
    // Starts from the filter's present criteria instead of an empty list, so criteria on fields
    // without a usable row here survive the edit.
    std::vector<TFieldCriterion> criteria = filter.GetFieldCriteria();
    for (const TRow& row : FRows) {
        // An id of zero marks a row that Load gave no definition; there is no field its text could
        // belong to.
        if (row.Definition.Value == 0) continue;
        const std::string text = row.Box->currentText().toStdString();
        const auto found =
            std::find_if(criteria.begin(), criteria.end(), [&](const TFieldCriterion& criterion) {
                return criterion.Definition == row.Definition;
            });
        // An emptied box removes the criterion, while an empty box that had none changes nothing.
        // The search runs anew for each row, since erase and push_back invalidate earlier
        // iterators.
        if (text.empty()) {
            if (found != criteria.end()) criteria.erase(found);
        } else if (found != criteria.end()) {
            found->Text = text;
        } else {
            criteria.push_back({row.Definition, text});
        }
    }
    filter.SetFieldCriteria(std::move(criteria));
    // Unlike the field criteria, these texts are written even when empty, so that clearing a box
    // also clears the earlier text in the filter.
    for (int index = 0; index < CardHolderFilterFieldCount; ++index)
        filter.SetCardHolderFields(static_cast<TCardHolderFilterField>(index),
                                   GetCriterionBox(index)->currentText().toStdString());
    const QDate date = dtpWorktimeDate->date();
    filter.SetReferenceDate(EncodeDate(date.year(), date.month(), date.day()));
}

// Changes only the widgets; the filter follows when Save runs after OK. Gathered lists and row
// definitions stay, so the operator can pick values again at once.
void TfrmEditFieldsFilter::Reset() {
    for (const TRow& row : FRows)
        row.Box->setEditText(QString());
    for (int index = 0; index < CardHolderFilterFieldCount; ++index)
        GetCriterionBox(index)->setEditText(QString());
    dtpWorktimeDate->setDate(FieldsFilterQDate(FieldsFilterToday()));
}

// Goes through all cardholders and takes the non-empty values whose parent field is this row's
// definition. Holders with "Sales", "Sales" and "IT" give the list "IT", "Sales".
void TfrmEditFieldsFilter::FillFieldValues(int index) {
    if (index < 0 || index >= GetRowCount()) return;
    TRow& row = FRows[static_cast<size_t>(index)];
    if (row.Filled) return;
    // Set before the work, so a model without any values is not searched again on each key.
    row.Filled = true;
    TFieldsFilterWaitCursor wait;
    // The null checks stand in the loop condition: without a loaded Personnel or Fields the body
    // never runs and the list stays as it is.
    for (int32_t i = 0; Personnel && Fields && i < Personnel->GetCount(); ++i) {
        TCardHolder* holder = Personnel->GetCardHolder(i);
        TOBFieldSet* fields = holder ? holder->GetFields() : nullptr;
        for (int32_t j = 0; fields && j < fields->GetCount(); ++j)
            if (TOBField* field = fields->GetField(j);
                field && field->GetParent() && field->GetParent()->GetObjectId() == row.Definition)
                if (const std::string value = field->GetAsString(); !value.empty())
                    FieldsFilterAdd(row.Box, value);
    }
    FieldsFilterSort(row.Box);
}

// Gathers all four access lists in one pass over the access groups. Names of access points and
// schedules are offered only if the operator is permitted to see the object.
void TfrmEditFieldsFilter::FillAccessLists() {
    if (FAccessFilled) return;
    FAccessFilled = true;
    TFieldsFilterWaitCursor wait;
    for (int32_t i = 0; Accesses && i < Accesses->GetCount(); ++i) {
        // Accesses can hold items of other kinds. The cast gives null for them, which leaves the
        // inner loop without a run.
        auto* group = dynamic_cast<TAccessGroup*>(Accesses->GetItems(i));
        TAccessSet* accesses = group ? group->GetAccesses() : nullptr;
        for (int32_t j = 0; accesses && j < accesses->GetCount(); ++j) {
            TAccess* access = accesses->GetAccess(j);
            if (!access) continue;
            if (TAccessPoint* point = access->GetAccessPoint(); point && IsObjectPermitted(point))
                FieldsFilterAdd(cbAccessPoint, point->GetName());
            if (TSchedule* schedule = access->GetSchedule(); schedule && IsObjectPermitted(schedule))
                FieldsFilterScheduleEntry(*schedule, access->GetStartDate(), cbAccessSchedule,
                                          cbAccessScheduleStartDate, cbAccessSchedulePeriod);
            // Exceptions contribute the name and period of their schedule but no start date, hence
            // the null list; the 0 passed along is not used.
            TAccessExceptionSet* exceptions = access->GetExceptions();
            for (int32_t k = 0; exceptions && k < exceptions->GetCount(); ++k)
                if (auto* exception = exceptions->GetItemsAs<TAccessException>(k);
                    exception && exception->GetSchedule() && IsObjectPermitted(exception->GetSchedule()))
                    FieldsFilterScheduleEntry(*exception->GetSchedule(), 0, cbAccessSchedule, nullptr,
                                              cbAccessSchedulePeriod);
        }
    }
    // Sorted once at the end rather than after each added entry.
    for (QComboBox* box :
         {cbAccessPoint, cbAccessSchedule, cbAccessScheduleStartDate, cbAccessSchedulePeriod})
        FieldsFilterSort(box);
}

// Draws on two sources: the rules of the worktime schemes, and the single exceptions, which add
// only a room and a subject.
void TfrmEditFieldsFilter::FillWorktimeLists() {
    if (FWorktimeFilled) return;
    FWorktimeFilled = true;
    TFieldsFilterWaitCursor wait;
    const auto addRoomAndSubject = [this](const TTimeRegistrationRule& rule) {
        if (TRoom* room = rule.GetRoom(); room && IsObjectPermitted(room))
            FieldsFilterAdd(cbWorktimeRoom, room->GetName());
        // The conversion to size_t turns a negative subject into a huge number, so the one
        // comparison keeps out values on both sides of the string table.
        if (const auto subject = static_cast<size_t>(rule.GetSubject());
            subject < TimeRegistrationSubjectStrings.size())
            FieldsFilterAdd(cbWorktimeSubject, TimeRegistrationSubjectStrings[subject]);
    };
    for (int32_t i = 0; WorktimeSchemes && i < WorktimeSchemes->GetCount(); ++i) {
        auto* scheme = dynamic_cast<TWTScheme*>(WorktimeSchemes->GetItems(i));
        TTRRuleSet* rules = scheme ? scheme->GetTRRules() : nullptr;
        for (int32_t j = 0; rules && j < rules->GetCount(); ++j) {
            TTimeRegistrationRule* rule = rules->GetRule(j);
            if (!rule) continue;
            addRoomAndSubject(*rule);
            // Only periodic rules carry a schedule; any other kind of rule in a scheme has given
            // its room and subject above and adds nothing more.
            if (auto* periodic = dynamic_cast<TTRRulePeriodic*>(rule);
                periodic && periodic->GetSchedule() && IsObjectPermitted(periodic->GetSchedule()))
                FieldsFilterScheduleEntry(*periodic->GetSchedule(), periodic->GetStartDate(),
                                          cbWorktimeSchedule, cbWorktimeScheduleStartDate,
                                          cbWorktimeSchedulePeriod);
        }
    }
    for (int32_t i = 0; TimeRegistrationExceptions && i < TimeRegistrationExceptions->GetCount(); ++i)
        if (TTRRuleSingle* rule = TimeRegistrationExceptions->GetRule(i)) addRoomAndSubject(*rule);
    for (QComboBox* box : {cbWorktimeRoom, cbWorktimeSubject, cbWorktimeSchedule, cbWorktimeScheduleStartDate,
                           cbWorktimeSchedulePeriod})
        FieldsFilterSort(box);
}

} // namespace kord
