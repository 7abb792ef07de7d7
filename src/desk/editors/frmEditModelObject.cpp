/*
 * Provides the base form for editing a model object, with its title, image and name, and an
 * extension that adds a field group and a table of that group's fields. ReadObject fills the
 * controls from the object and WriteObject puts them back; derived editors call the inherited
 * version first and then handle their own part. The extension keeps object pointers in the data of
 * its combo box and table rows, and both selection and writing go by those pointers, not by names
 * or positions.
 */
#include "desk/editors/frmEditModelObject.h"

#include "core/fields/ModelObjectWithFields.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBFieldObjectName.h"
#include "core/model/ModelObject.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"

#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SNotSpecified = "<Not specified>";

namespace {

constexpr int TitleImageSize = 32;

// Column 0 carries the definition's address as a number. A row without an item there, such as the
// blank row of an empty table, gives null.
TOBField* RowDefinition(const QTableWidget* grid, int row) {
    const QTableWidgetItem* item = grid->item(row, 0);
    return item ? reinterpret_cast<TOBField*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

} // namespace

TfrmEditModelObject::TfrmEditModelObject(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditModelObject");
    setWindowTitle(tr("Edit Object"));
    pcMain = new QTabWidget(this);
    pcMain->setObjectName("pcMain");
    tsGeneral = new QWidget(pcMain);
    tsGeneral->setObjectName("tsGeneral");
    pcMain->addTab(tsGeneral, tr("General"));
    FGeneral = new QGridLayout(tsGeneral);
    imgTitle = new QLabel(tsGeneral);
    imgTitle->setObjectName("imgTitle");
    imgTitle->setFixedSize(TitleImageSize, TitleImageSize);
    lblTitle = new QLabel(tsGeneral);
    lblTitle->setObjectName("lblTitle");
    bvlTitle = new QFrame(tsGeneral);
    bvlTitle->setObjectName("bvlTitle");
    bvlTitle->setFrameShape(QFrame::HLine);
    bvlTitle->setFrameShadow(QFrame::Sunken);
    lblName = new QLabel(tr("Name"), tsGeneral);
    lblName->setObjectName("lblName");
    edName = new QLineEdit(tsGeneral);
    edName->setObjectName("edName");
    lblName->setBuddy(edName);
    FGeneral->addWidget(imgTitle, 0, 0);
    FGeneral->addWidget(lblTitle, 0, 1);
    FGeneral->addWidget(bvlTitle, 1, 0, 1, 2);
    FGeneral->addWidget(lblName, 2, 0);
    FGeneral->addWidget(edName, 2, 1);
    // Rows 0 to 2 are used here and derived forms continue from row 3. The stretch on row 10 takes
    // the spare height, which keeps the rows above it together at the top.
    FGeneral->setRowStretch(10, 1);
    GetBodyLayout()->addWidget(pcMain);
    QObject::connect(edName, &QLineEdit::textChanged, this, [this] { ControlChanged(edName); });
    resize(420, 320);
}

void TfrmEditModelObject::ReadObject() {
    TfrmEditObject::ReadObject();
    auto* object = dynamic_cast<TModelObject*>(GetObject());
    if (!object) return;
    const QString name = QString::fromStdString(object->GetName());
    // An object without a name leaves the window title as it is, while the label and the name
    // field become empty.
    if (!name.isEmpty()) setWindowTitle(name);
    lblTitle->setText(name);
    imgTitle->setPixmap(ImageIcon(GetObjectImageIndex(object)).pixmap(TitleImageSize, TitleImageSize));
    // Setting a different text fires textChanged, so ControlChanged also runs during a read and
    // not just when the operator types.
    edName->setText(name);
}

void TfrmEditModelObject::WriteObject() {
    TfrmEditObject::WriteObject();
    if (auto* object = dynamic_cast<TModelObject*>(GetObject()))
        object->SetName(edName->text().toStdString());
}

void TfrmEditModelObject::showEvent(QShowEvent* event) {
    TfrmEditObject::showEvent(event);
    // A derived form may disable the name, as the loop state editor does; the focus is then left
    // alone.
    if (edName->isVisible() && edName->isEnabled()) edName->setFocus();
}

TfrmEditModelObjectWithFields::TfrmEditModelObjectWithFields(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditModelObjectWithFields");
    setWindowTitle(tr("Edit object"));
    Label1 = new QLabel(tr("Fields group"), tsGeneral);
    Label1->setObjectName("Label1");
    cbFieldGroup = new QComboBox(tsGeneral);
    cbFieldGroup->setObjectName("cbFieldGroup");
    Label1->setBuddy(cbFieldGroup);
    sgAdditionalFields = new QTableWidget(0, 2, tsGeneral);
    sgAdditionalFields->setObjectName("sgAdditionalFields");
    sgAdditionalFields->horizontalHeader()->setVisible(false);
    sgAdditionalFields->verticalHeader()->setVisible(false);
    sgAdditionalFields->horizontalHeader()->setStretchLastSection(true);
    sgAdditionalFields->setEditTriggers(QAbstractItemView::AllEditTriggers);
    sgAdditionalFields->setVisible(false);
    GetGeneralLayout()->addWidget(Label1, 3, 0);
    GetGeneralLayout()->addWidget(cbFieldGroup, 3, 1);
    GetGeneralLayout()->addWidget(sgAdditionalFields, 4, 0, 1, 2);
    QObject::connect(cbFieldGroup, &QComboBox::currentIndexChanged, this, [this] { cbFieldGroupSelect(); });
    QObject::connect(sgAdditionalFields, &QTableWidget::currentCellChanged, this,
                     [this](int row, int column) {
                         // Remembers the text of the cell being entered, for the comparison made
                         // when an item changes.
                         const QTableWidgetItem* item = sgAdditionalFields->item(row, column);
                         FOldCellText = item ? item->text() : QString();
                     });
    QObject::connect(sgAdditionalFields, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Names in column 0 are not values, and changes made while loading are not the operator's.
        if (GetLoading() || item->column() != 1) return;
        // Only a different text counts as an edit. If the cell held "5", entering "5" again does
        // nothing, while "7" marks the form modified and becomes the text for the next comparison.
        if (item->text() != FOldCellText) {
            FOldCellText = item->text();
            MarkModified(sgAdditionalFields, false);
        }
    });
    resize(460, 420);
}

TOBFieldGroup* TfrmEditModelObjectWithFields::SelectedFieldGroup() const {
    // No group has two forms: no selected row, as after reading an object without a group, and the
    // "<Not specified>" row, whose data is 0. Both give null.
    if (cbFieldGroup->currentIndex() < 0) return nullptr;
    return reinterpret_cast<TOBFieldGroup*>(cbFieldGroup->currentData().value<quintptr>());
}

void TfrmEditModelObjectWithFields::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* object = dynamic_cast<TModelObjectWithFields*>(GetObject());
    TOBFieldGroup* current = object ? object->GetFieldGroup() : nullptr;
    // Clearing and filling the list moves its current index. Unblocked, that would run
    // cbFieldGroupSelect and mark an untouched object as modified.
    const QSignalBlocker blocker(cbFieldGroup);
    cbFieldGroup->clear();
    cbFieldGroup->addItem(tr(SNotSpecified), QVariant::fromValue(quintptr{0}));
    std::vector<std::pair<QString, TOBFieldGroup*>> groups;
    for (int32_t i = 0; FieldGroups && i < FieldGroups->GetCount(); ++i) {
        TOBFieldGroup* group = FieldGroups->GetFieldGroup(i);
        // The object's present group is kept even if the operator has no right to it. If it were
        // dropped, no row would be selected and the next apply would clear the group.
        if (group && (group == current || IsObjectPermitted(group)))
            groups.emplace_back(QString::fromStdString(group->GetName()), group);
    }
    // A sorted list: "<Not specified>" stays on top.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, group] : groups)
        cbFieldGroup->addItem(name, QVariant::fromValue(reinterpret_cast<quintptr>(group)));
    cbFieldGroup->setCurrentIndex(
        current ? cbFieldGroup->findData(QVariant::fromValue(reinterpret_cast<quintptr>(current))) : -1);
    // The selection above was made with signals blocked, so the table has to be filled by a direct
    // call.
    ShowFieldGroupFields(current);
}

void TfrmEditModelObjectWithFields::ShowFieldGroupFields(TOBFieldGroup* group) {
    // Filling the table would otherwise raise itemChanged for each new cell.
    const QSignalBlocker blocker(sgAdditionalFields);
    sgAdditionalFields->setRowCount(0);
    if (!group) {
        sgAdditionalFields->setVisible(false);
        return;
    }
    sgAdditionalFields->setVisible(true);
    auto* object = dynamic_cast<TModelObjectWithFields*>(GetObject());
    TOBFieldSet* definitions = group->GetFields();
    for (int32_t i = 0; definitions && i < definitions->GetCount(); ++i) {
        TOBField* definition = definitions->GetField(i);
        // A field that is skipped here gets no row. WriteObject works row by row, so it leaves the
        // value of such a field untouched.
        if (!definition || dynamic_cast<TOBFieldObjectName*>(definition) || !IsObjectPermitted(definition))
            continue;
        // Row and field index drift apart once a field is skipped: with fields 0, 1 and 2 and
        // field 1 left out, field 2 lands in row 1. Hence the definition is stored in the row
        // itself.
        const int row = sgAdditionalFields->rowCount();
        sgAdditionalFields->insertRow(row);
        auto* name = new QTableWidgetItem(QString::fromStdString(definition->GetName()));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        name->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(definition)));
        sgAdditionalFields->setItem(row, 0, name);
        // The object's own field is found through the definition it stems from. If it has none
        // yet, the definition's own text is shown as the starting value.
        TOBField* own =
            object && object->GetFields() ? object->GetFields()->GetFieldByParent(definition) : nullptr;
        sgAdditionalFields->setItem(row, 1,
                                    new QTableWidgetItem(QString::fromStdString(
                                        own ? own->GetAsString() : definition->GetAsString())));
    }
    // Must come before the blank row is added, which would make the count 1 and enable an empty
    // table. WriteObject relies on the disabled state to skip it.
    sgAdditionalFields->setEnabled(sgAdditionalFields->rowCount() > 0);
    // An empty grid keeps one blank row.
    if (sgAdditionalFields->rowCount() == 0) sgAdditionalFields->setRowCount(1);
}

void TfrmEditModelObjectWithFields::cbFieldGroupSelect() {
    // The object keeps its old group until an apply; only the table follows the selection at once.
    // Its rows are built anew, so text typed for the former group is not carried over.
    MarkModified(cbFieldGroup, false);
    ShowFieldGroupFields(SelectedFieldGroup());
}

void TfrmEditModelObjectWithFields::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    // Only the group decides whether the table shows, so changes of other controls are ignored. A
    // null argument stands for no particular control and is let through.
    if (changed && changed != cbFieldGroup) return;
    sgAdditionalFields->setVisible(GetObject() && SelectedFieldGroup());
}

void TfrmEditModelObjectWithFields::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* object = dynamic_cast<TModelObjectWithFields*>(GetObject());
    if (!object) return;
    // The group goes first; the fields are then looked up in the object as it stands with the new
    // group.
    object->SetFieldGroup(SelectedFieldGroup());
    // isVisibleTo asks whether the table would show together with the form, so the test does not
    // depend on the form itself being on screen.
    if (!sgAdditionalFields->isEnabled() || !sgAdditionalFields->isVisibleTo(this) || !object->GetFields())
        return;
    for (int row = 0; row < sgAdditionalFields->rowCount(); ++row) {
        TOBField* definition = RowDefinition(sgAdditionalFields, row);
        const QTableWidgetItem* value = sgAdditionalFields->item(row, 1);
        if (!definition || !value) continue;
        // Every row is written, changed or not. If the definition's text is "0" and the object has
        // no such field, the row shows "0" and an apply creates the field with "0".
        TOBField* own = object->GetFields()->GetFieldByParent(definition);
        if (!own)
            own = dynamic_cast<TOBField*>(TModelObject::CreateOfClass(
                definition->GetClassId(), object->GetFields(), definition->GetName()));
        if (own) own->SetAsString(value->text().toStdString());
    }
}

} // namespace kord
