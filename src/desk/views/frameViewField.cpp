/*
 * Shows an additional field with its default value, a list of such fields, and a field group with
 * its fields listed below. The default value is the field's own value turned into text, in the
 * rows and in the list alike.
 */
#include "desk/views/frameViewField.h"

#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"

namespace kord {

TframeViewField::TframeViewField(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewField");
}

void TframeViewField::FillItems() {
    TframeViewObjectListed::FillItems();
    if (auto* field = dynamic_cast<TOBField*>(GetObject()))
        AddRow("Default value", QString::fromStdString(field->GetAsString()));
}

TframeViewFieldSet::TframeViewFieldSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewFieldSet");
    SetColumns({"Field", "Default value"}, {100, 200});
}

void TframeViewFieldSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    if (const auto* field = dynamic_cast<const TOBField*>(object))
        item.SubItems << QString::fromStdString(field->GetAsString());
}

TframeViewFieldGroup::TframeViewFieldGroup(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewFieldGroup");
    frameViewFieldSet1 = new TframeViewFieldSet;
    Splitter1 = AddBottomPart(frameViewFieldSet1);
}

// The embedded list follows the object the base class has taken. Anything but a field group sends
// it null, so the fields of the previous group do not stay on show.
void TframeViewFieldGroup::SetObject(TOBPersistent* object) {
    TframeViewObjectListed::SetObject(object);
    auto* group = dynamic_cast<TOBFieldGroup*>(GetObject());
    frameViewFieldSet1->SetObject(group ? group->GetFields() : nullptr);
}

} // namespace kord
