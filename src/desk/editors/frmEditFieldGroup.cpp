/*
 * Splits the permitted fields between two lists, those outside the group and those in it, and
 * writes the second list back as the group's membership. ReadObject fills both lists from Fields
 * and the group's own set; the buttons and double clicks only move rows through MoveSelected. The
 * group's set changes in WriteObject, which compares the rows with the members. Each row carries
 * its field's address in Qt::UserRole, and that address is what links the two steps.
 */
#include "desk/editors/frmEditFieldGroup.h"

#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBFieldObjectName.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <set>
#include <vector>

namespace kord {

namespace {

// The address is read back as the same quintptr type that ReadObject stored; a null item or a row
// without data gives nullptr. The row does not own the field.
TOBField* RowField(const QListWidgetItem* item) {
    return item ? reinterpret_cast<TOBField*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

// The data is set before the item joins the list, which takes ownership of it. As the lists sort
// themselves, callers use the returned pointer rather than a row number.
QListWidgetItem* NewRow(QListWidget* list, const QString& text, const QIcon& icon, const QVariant& data) {
    auto* item = new QListWidgetItem(icon, text);
    item->setData(Qt::UserRole, data);
    list->addItem(item);
    return item;
}

// What the editor lists and writes: permitted fields other than the built-in name field.
bool Offered(const TOBField* field) {
    return field && !dynamic_cast<const TOBFieldObjectName*>(field) && IsObjectPermitted(field);
}

} // namespace

TfrmEditFieldGroup::TfrmEditFieldGroup(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditFieldGroup");
    setWindowTitle(tr("Edit fields group"));
    const auto makeList = [&](const char* labelName, const char* caption, const char* name, QLabel*& label,
                              QListWidget*& list) {
        label = new QLabel(tr(caption), tsGeneral);
        label->setObjectName(labelName);
        list = new QListWidget(tsGeneral);
        list->setObjectName(name);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSortingEnabled(true);
        label->setBuddy(list);
    };
    makeList("lblAllFields", "Available fields", "lvAllFields", lblAllFields, lvAllFields);
    makeList("lblFieldsOfGroup", "Fields of this group", "lvFieldsOfGroup", lblFieldsOfGroup,
             lvFieldsOfGroup);
    btnAdd = new QPushButton(tr("Add ->"), tsGeneral);
    btnAdd->setObjectName("btnAdd");
    btnRemove = new QPushButton(tr("<- Remove"), tsGeneral);
    btnRemove->setObjectName("btnRemove");

    auto* lists = new QGridLayout();
    lists->addWidget(lblAllFields, 0, 0);
    lists->addWidget(lblFieldsOfGroup, 0, 2);
    lists->addWidget(lvAllFields, 1, 0);
    auto* buttons = new QVBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    lists->addLayout(buttons, 1, 1);
    lists->addWidget(lvFieldsOfGroup, 1, 2);
    GetGeneralLayout()->addLayout(lists, 3, 0, 1, 2);
    GetGeneralLayout()->setRowStretch(3, 1);

    QObject::connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    QObject::connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    QObject::connect(lvAllFields, &QListWidget::itemDoubleClicked, this, [this] { btnAddClick(); });
    QObject::connect(lvFieldsOfGroup, &QListWidget::itemDoubleClicked, this, [this] { btnRemoveClick(); });
    resize(520, 420);
}

void TfrmEditFieldGroup::ReadObject() {
    TfrmEditModelObject::ReadObject();
    lvAllFields->clear();
    lvFieldsOfGroup->clear();
    auto* group = dynamic_cast<TOBFieldGroup*>(GetObject());
    if (!group) return;
    TOBFieldSet* members = group->GetFields();
    for (int32_t i = 0; Fields && i < Fields->GetCount(); ++i) {
        TOBField* field = Fields->GetField(i);
        if (!Offered(field)) continue;
        // A group without a field set has its offered fields listed as available.
        QListWidget* list = members && members->IsContain(field) ? lvFieldsOfGroup : lvAllFields;
        NewRow(list, QString::fromStdString(field->GetName()), ImageIcon(GetObjectImageIndex(field)),
               QVariant::fromValue(reinterpret_cast<quintptr>(field)));
    }
}

void TfrmEditFieldGroup::btnAddClick() {
    MoveSelected(lvAllFields, lvFieldsOfGroup);
}

void TfrmEditFieldGroup::btnRemoveClick() {
    MoveSelected(lvFieldsOfGroup, lvAllFields);
}

// Copies the selected rows to the target, picks the row to choose next, and only then deletes the
// originals. The row numbers are collected in ascending order and stay valid through the first two
// steps; binary_search relies on that order.
void TfrmEditFieldGroup::MoveSelected(QListWidget* source, QListWidget* target) {
    std::vector<int> moved;
    for (int row = 0; row < source->count(); ++row)
        if (source->item(row)->isSelected()) moved.push_back(row);
    if (moved.empty()) return;
    target->clearSelection();
    QListWidgetItem* last = nullptr;
    for (int row : moved) {
        const QListWidgetItem* item = source->item(row);
        last = NewRow(target, item->text(), item->icon(), item->data(Qt::UserRole));
        last->setSelected(true);
    }
    target->setCurrentItem(last, QItemSelectionModel::Select);
    // The row that followed the last moved row stays chosen in the source; when that row ended the
    // list, the one that followed the moved row before it.
    QListWidgetItem* next = nullptr;
    // With five rows and 2 and 4 moved, row 4 has no follower, so the second pass takes row 3.
    // With 3 and 4 moved, row 4 again has none and row 3 is followed by a moved row, so next stays
    // null.
    for (auto it = moved.rbegin(); it != moved.rend() && !next; ++it) {
        const int following = *it + 1;
        if (following < source->count() && !std::binary_search(moved.begin(), moved.end(), following))
            next = source->item(following);
        if (it == moved.rbegin() + 1) break;
    }
    // Going from the last row up keeps the remaining numbers right, since taking a row shifts
    // those below it. takeItem hands over ownership, hence the delete; next is a pointer and
    // survives the shift.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        delete source->takeItem(*it);
    source->clearSelection();
    if (next) source->setCurrentItem(next, QItemSelectionModel::ClearAndSelect);
    ControlChanged(source);
}

// Applies only the difference: with members A and B and rows B and C, A is deleted, B is left in
// place and C is added.
void TfrmEditFieldGroup::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* group = dynamic_cast<TOBFieldGroup*>(GetObject());
    TOBFieldSet* members = group ? group->GetFields() : nullptr;
    if (!members) return;
    std::set<TOBField*> chosen;
    for (int row = 0; row < lvFieldsOfGroup->count(); ++row)
        chosen.insert(RowField(lvFieldsOfGroup->item(row)));
    std::set<TOBField*> kept;
    // Counting down lets Delete(i) shift later members without skipping any that are still to be
    // checked.
    for (int32_t i = members->GetCount() - 1; i >= 0; --i) {
        TOBField* field = members->GetField(i);
        // What the editor did not list stays as it is.
        if (!Offered(field)) continue;
        if (chosen.count(field))
            kept.insert(field);
        else
            members->Delete(i);
    }
    for (int row = 0; row < lvFieldsOfGroup->count(); ++row)
        if (TOBField* field = RowField(lvFieldsOfGroup->item(row)); field && !kept.count(field))
            members->Add(field);
}

} // namespace kord
