/*
 * Narrows a personnel search by employee and card properties and turns the state of its widgets
 * into a TPersonnelFilter. Construction builds two sections, each a kind list with a nested panel
 * of criteria, and ends with a reset that clicks Apply. Ticking the additional fields box fills a
 * grid from the shared Fields list, whose rows are tied to fields by object id. WriteToFilter then
 * reads the widgets and leaves the panel unchanged. List positions double as enum and boolean
 * values, so the order of entries is part of the logic.
 */
#include "desk/filters/framePersonnelFilter.h"

#include "core/fields/OBField.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Card.h"
#include "core/reports/PersonnelFilter.h"
#include "core/time/DateTime.h"
#include "desk/common/OperatorRights.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kord {

namespace {

// An entry's position is cast to TFilterType and compared with ftCustom, so the order here has to
// match that enum.
const QStringList PersonnelFilterKinds = {"All", "<None>", "Custom..."};
// "No", "Yes", then "Any": the first two stand for false and true.
constexpr int PersonnelFilterAny = 2;

QStringList PersonnelFilterBooleans() {
    return {QString::fromUtf8(BooleanStrings[0]), QString::fromUtf8(BooleanStrings[1]), "Any"};
}

QComboBox* PersonnelFilterList(QVBoxLayout* layout, QWidget* parent, const char* name, const char* caption,
                               const QStringList& items) {
    layout->addWidget(new QLabel(caption, parent));
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->addItems(items);
    layout->addWidget(list);
    return list;
}

QLineEdit* PersonnelFilterEdit(QVBoxLayout* layout, QWidget* parent, const char* name, const char* caption) {
    layout->addWidget(new QLabel(caption, parent));
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    layout->addWidget(edit);
    return edit;
}

// Days since 30 December 1899, the model's date form.
double PersonnelFilterDate(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

// The field definitions the grid offers, in the order of Fields.
std::vector<TOBField*> PersonnelFilterFields() {
    std::vector<TOBField*> fields;
    // A null Fields gives an empty result. NameField, fields that have a parent and fields refused
    // by IsObjectPermitted are left out.
    for (int32_t i = 0; Fields && i < Fields->GetCount(); ++i)
        if (TOBField* field = Fields->GetField(i);
            field && field != NameField && !field->GetParent() && IsObjectPermitted(field))
            fields.push_back(field);
    return fields;
}

// Item data role under which a name cell carries its field's object id. The id identifies the row,
// because the displayed name can change.
constexpr int PersonnelFilterIdRole = Qt::UserRole + 1;

} // namespace

TframePersonnelFilter::TframePersonnelFilter(QWidget* parent) : TframeSearchFilter(parent) {
    setObjectName("framePersonnelFilter");
    QVBoxLayout* options = GetOptionsLayout();

    // Employees.
    cbPersonFilter =
        PersonnelFilterList(options, pnlSearchOptions, "cbPersonFilter", "Employees", PersonnelFilterKinds);
    pnlEmployeeOptions = new QWidget(pnlSearchOptions);
    pnlEmployeeOptions->setObjectName("pnlEmployeeOptions");
    auto* employee = new QVBoxLayout(pnlEmployeeOptions);
    employee->setContentsMargins(12, 0, 0, 0);
    cbOwnAccess = PersonnelFilterList(employee, pnlEmployeeOptions, "cbOwnAccess", "Own access",
                                      PersonnelFilterBooleans());
    cbOwnWorktime = PersonnelFilterList(employee, pnlEmployeeOptions, "cbOwnWorktime", "Own worktime",
                                        PersonnelFilterBooleans());
    edBadgeName = PersonnelFilterEdit(employee, pnlEmployeeOptions, "edBadgeName", "Badge name");
    cbFields = new QCheckBox("Additional fields", pnlEmployeeOptions);
    cbFields->setObjectName("cbFields");
    employee->addWidget(cbFields);
    pnlFields = new QWidget(pnlEmployeeOptions);
    pnlFields->setObjectName("pnlFields");
    auto* fieldsLayout = new QVBoxLayout(pnlFields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    // Column 0 holds field names, column 1 the values to search for. The single row starts without
    // items, and the code that reads the grid takes a missing name item as a blank row.
    sgFields = new QTableWidget(1, 2, pnlFields);
    sgFields->setObjectName("sgFields");
    sgFields->horizontalHeader()->hide();
    sgFields->verticalHeader()->hide();
    sgFields->horizontalHeader()->setStretchLastSection(true);
    fieldsLayout->addWidget(sgFields);
    employee->addWidget(pnlFields);
    pnlFields->hide();
    options->addWidget(pnlEmployeeOptions);
    // Hidden explicitly, because a list that already stands at the chosen entry emits no
    // currentIndexChanged, so the reset below cannot be relied on to hide the panel.
    pnlEmployeeOptions->hide();

    // Cards.
    cbCardFilter =
        PersonnelFilterList(options, pnlSearchOptions, "cbCardFilter", "Cards", PersonnelFilterKinds);
    pnlCardOptions = new QWidget(pnlSearchOptions);
    pnlCardOptions->setObjectName("pnlCardOptions");
    auto* card = new QVBoxLayout(pnlCardOptions);
    card->setContentsMargins(12, 0, 0, 0);
    QStringList statuses;
    for (const char* text : CardTypeStrings)
        statuses << QString::fromUtf8(text);
    // Comes after the card types, so every index below it is a TCardType value and the last index
    // means no criterion.
    statuses << "Any";
    cbCardType = PersonnelFilterList(card, pnlCardOptions, "cbCardType", "Status", statuses);
    edCardCode = PersonnelFilterEdit(card, pnlCardOptions, "edCardCode", "Card code");
    edCardPIN = PersonnelFilterEdit(card, pnlCardOptions, "edCardPIN", "PIN");
    cbCardDisalarm = PersonnelFilterList(card, pnlCardOptions, "cbCardDisalarm", "Alarm unsetting",
                                         PersonnelFilterBooleans());
    cbCardVIP = PersonnelFilterList(card, pnlCardOptions, "cbCardVIP", "VIP", PersonnelFilterBooleans());
    cbCardSecurity =
        PersonnelFilterList(card, pnlCardOptions, "cbCardSecurity", "Security", PersonnelFilterBooleans());
    // Fills the two members through the references and places them in one row. The date starts
    // disabled to match its unticked box.
    auto addDate = [&](QCheckBox*& check, QDateEdit*& date, const char* checkName, const char* dateName,
                       const char* caption) {
        auto* row = new QHBoxLayout;
        check = new QCheckBox(caption, pnlCardOptions);
        check->setObjectName(checkName);
        date = new QDateEdit(pnlCardOptions);
        date->setObjectName(dateName);
        date->setCalendarPopup(true);
        date->setEnabled(false);
        // toggled also fires when code changes the box, so the reset disables the date simply by
        // unticking it.
        QObject::connect(check, &QCheckBox::toggled, date, &QWidget::setEnabled);
        row->addWidget(check);
        row->addWidget(date);
        card->addLayout(row);
    };
    addDate(cbCardExpiredAfter, dtCardExpiredAfter, "cbCardExpiredAfter", "dtCardExpiredAfter",
            "Expired after");
    addDate(cbCardExpiredBefore, dtCardExpiredBefore, "cbCardExpiredBefore", "dtCardExpiredBefore",
            "Expired before");
    options->addWidget(pnlCardOptions);
    pnlCardOptions->hide();

    AddApply();

    // The criteria of a kind show exactly while "Custom..." is chosen.
    QObject::connect(cbPersonFilter, &QComboBox::currentIndexChanged, pnlEmployeeOptions,
                     [this](int index) { pnlEmployeeOptions->setVisible(index == ftCustom); });
    QObject::connect(cbCardFilter, &QComboBox::currentIndexChanged, pnlCardOptions,
                     [this](int index) { pnlCardOptions->setVisible(index == ftCustom); });
    // clicked, unlike toggled, does not fire on setChecked, which is why the reset has to clear
    // the grid and hide its panel itself.
    QObject::connect(cbFields, &QCheckBox::clicked, this, [this] { cbFieldsClick(); });
    // Has to stay last, since it uses the widgets and connections made above. During construction
    // the call runs this class's version even if a derived class overrides it.
    lblResetClick();
}

// Leaves one disabled row without items. With the name items gone, RefreshFields finds no values
// to keep and WriteToFilter gets no criteria from the grid.
void TframePersonnelFilter::ResetFieldGrid() {
    sgFields->clearContents();
    sgFields->setRowCount(1);
    sgFields->setEnabled(false);
}

// Fills and sizes the grid before showing it. Unticking only hides the panel, so typed values are
// still there when the box is ticked again.
void TframePersonnelFilter::cbFieldsClick() {
    if (cbFields->isChecked()) RefreshFields();
    pnlFields->setVisible(cbFields->isChecked());
}

// Brings the grid in line with the fields offered now, while keeping typed values. For example,
// with rows for ids 5 and 7 and offered fields 5, 7 and 9, two rows are kept against three fields,
// so the grid is rebuilt with three rows: 5 and 7 get their texts back and 9 starts empty.
void TframePersonnelFilter::RefreshFields() {
    const std::vector<TOBField*> fields = PersonnelFilterFields();
    auto offered = [&](qlonglong id) {
        return std::any_of(fields.begin(), fields.end(),
                           [&](const TOBField* field) { return field->GetObjectId().Value == id; });
    };
    // Rows of fields that went are dropped; the others keep their values.
    std::vector<std::pair<qlonglong, QString>> kept;
    for (int row = 0; row < sgFields->rowCount(); ++row) {
        const QTableWidgetItem* name = sgFields->item(row, 0);
        // The blank row left by a reset must not count as kept; otherwise a single offered field
        // would match it in number and never be filled in.
        if (!name) continue;
        const qlonglong id = name->data(PersonnelFilterIdRole).toLongLong();
        if (!offered(id)) continue;
        const QTableWidgetItem* value = sgFields->item(row, 1);
        // The text is copied because clearContents below deletes the items it is read from.
        kept.emplace_back(id, value ? value->text() : QString());
    }
    if (fields.empty()) {
        ResetFieldGrid();
    } else if (kept.size() != fields.size()) {
        sgFields->clearContents();
        sgFields->setRowCount(static_cast<int>(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            auto* name = new QTableWidgetItem(QString::fromStdString(fields[i]->GetName()));
            // Only the value column can be edited.
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            name->setData(PersonnelFilterIdRole, static_cast<qlonglong>(fields[i]->GetObjectId().Value));
            sgFields->setItem(static_cast<int>(i), 0, name);
            QString value;
            for (const auto& [id, text] : kept)
                if (id == fields[i]->GetObjectId().Value) value = text;
            sgFields->setItem(static_cast<int>(i), 1, new QTableWidgetItem(value));
        }
        sgFields->setEnabled(true);
    } else {
        // The same fields: the names may have changed.
        for (int row = 0; row < sgFields->rowCount(); ++row)
            if (QTableWidgetItem* name = sgFields->item(row, 0))
                for (const TOBField* field : fields)
                    if (field->GetObjectId().Value == name->data(PersonnelFilterIdRole).toLongLong())
                        name->setText(QString::fromStdString(field->GetName()));
        sgFields->setEnabled(true);
    }
    sgFields->resizeColumnToContents(0);
    const int rows = sgFields->rowCount();
    // Fixes the height so that all rows fit at the default row height, with one pixel per row for
    // the grid line and three more in total. Four rows of 30 pixels give 4 * 31 + 3 = 127.
    const int height = rows * (sgFields->verticalHeader()->defaultSectionSize() + 1) + 3;
    sgFields->setFixedHeight(height);
}

// Moving the two kind lists to ftAll also hides their panels through the connected signals.
void TframePersonnelFilter::lblResetClick() {
    edObjectName->clear();
    cbPersonFilter->setCurrentIndex(ftAll);
    cbOwnAccess->setCurrentIndex(PersonnelFilterAny);
    cbOwnWorktime->setCurrentIndex(PersonnelFilterAny);
    edBadgeName->clear();
    cbFields->setChecked(false);
    ResetFieldGrid();
    pnlFields->hide();
    cbCardFilter->setCurrentIndex(ftAll);
    cbCardType->setCurrentIndex(cbCardType->count() - 1);
    edCardCode->clear();
    edCardPIN->clear();
    for (QComboBox* list : {cbCardDisalarm, cbCardVIP, cbCardSecurity})
        list->setCurrentIndex(PersonnelFilterAny);
    cbCardExpiredAfter->setChecked(false);
    cbCardExpiredBefore->setChecked(false);
    // The dates are only starting values, as both boxes are unticked. addMonths stays within the
    // target month, so 31 January leads to the last day of February.
    dtCardExpiredAfter->setDate(QDate::currentDate());
    dtCardExpiredBefore->setDate(QDate::currentDate().addMonths(1));
    // Clicked last, so that a handler of Apply reads the panel fully reset.
    btnApply->click();
}

// Writes every criterion whatever the kind: a badge name typed under "Custom..." is still written
// after switching to "All", together with that filter type.
void TframePersonnelFilter::WriteToFilter(TPersonnelFilter& filter) const {
    auto kind = [](const QComboBox* list) {
        // A list without a selection reports -1, which is treated as the first entry.
        return static_cast<TFilterType>(std::max(0, list->currentIndex()));
    };
    // "No" and "Yes" are criteria; "Any" is none.
    auto boolean = [](const QComboBox* list, auto setChecked, auto setValue) {
        const int index = list->currentIndex();
        // "No" (0) gives checked and false, "Yes" (1) checked and true, "Any" (2) unchecked and
        // false. No selection (-1) acts like "Any".
        setChecked(index == 0 || index == 1);
        setValue(index == 1);
    };
    filter.SetNameFilter(edObjectName->text().toStdString());

    TCardHolderFilter& holders = filter.CardHolderFilter;
    holders.SetFilterType(kind(cbPersonFilter));
    boolean(
        cbOwnAccess, [&](bool on) { holders.SetOwnAccessChecked(on); },
        [&](bool on) { holders.SetOwnAccess(on); });
    boolean(
        cbOwnWorktime, [&](bool on) { holders.SetOwnWorktimeSchemeChecked(on); },
        [&](bool on) { holders.SetOwnWorktimeScheme(on); });
    holders.SetBadgeName(edBadgeName->text().toStdString());
    // Set even when empty, so unticking the box replaces criteria from an earlier call with none.
    // A named row whose value is empty is still passed on, with an empty string.
    std::vector<TFieldCriterion> criteria;
    if (cbFields->isChecked())
        for (int row = 0; row < sgFields->rowCount(); ++row) {
            const QTableWidgetItem* name = sgFields->item(row, 0);
            if (!name) continue;
            const QTableWidgetItem* value = sgFields->item(row, 1);
            criteria.push_back({TObjectId(name->data(PersonnelFilterIdRole).toLongLong()),
                                value ? value->text().toStdString() : std::string()});
        }
    holders.SetFieldCriteria(std::move(criteria));

    TCardFilter& cards = filter.CardFilter;
    cards.SetFilterType(kind(cbCardFilter));
    cards.SetCardCode(edCardCode->text().toStdString());
    cards.SetPIN(edCardPIN->text().toStdString());
    const int status = cbCardType->currentIndex();
    // "Any" sits at index CardTypeStrings.size(), so both it and a missing selection (-1) turn the
    // status criterion off.
    cards.SetCardTypeChecked(status >= 0 && status < static_cast<int>(CardTypeStrings.size()));
    cards.SetCardType(static_cast<TCardType>(std::max(0, status)));
    boolean(
        cbCardDisalarm, [&](bool on) { cards.SetDisalarmChecked(on); },
        [&](bool on) { cards.SetDisalarm(on); });
    boolean(
        cbCardVIP, [&](bool on) { cards.SetVIPChecked(on); }, [&](bool on) { cards.SetVIP(on); });
    boolean(
        cbCardSecurity, [&](bool on) { cards.SetSecurityChecked(on); },
        [&](bool on) { cards.SetSecurity(on); });
    cards.SetExpiredAfterChecked(cbCardExpiredAfter->isChecked());
    // The date is written even while its box is unticked; the flag set just before tells whether
    // the criterion applies.
    cards.SetExpiredAfter(PersonnelFilterDate(dtCardExpiredAfter->date()));
    cards.SetExpiredBeforeChecked(cbCardExpiredBefore->isChecked());
    cards.SetExpiredBefore(PersonnelFilterDate(dtCardExpiredBefore->date()));
}

} // namespace kord
