#pragma once
// The base of model objects that carry user-defined fields (cardholders and others): a field set of
// their own, which starts with the name field, and the field group whose fields they carry.
#include "core/fields/OBField.h"

namespace kord {

class TOBFieldGroup;

extern int32_t _ModelObjectWithFields;
extern int32_t _ModelObjectWithFields_Fields;
extern int32_t _ModelObjectWithFields_FieldGroup;

class TModelObjectWithFields : public TModelObject {
public:
    static void InitMetadata();

    TOBFieldSet* GetFields() const { return FFields; }
    TOBFieldGroup* GetFieldGroup() const { return FFieldGroup; }
    // Joins the group (leaving the previous one) and makes the own fields match the group's: fields of
    // other definitions go (the name field stays), missing ones come with the definition's value. No
    // group: every field goes, the name field too.
    void SetFieldGroup(TOBFieldGroup* group);
    // A field of the object changed its value.
    void DoFieldChange();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void MatchFieldsOfGroup(TOBFieldGroup* group);

    TOBFieldSet* FFields = nullptr;
    TOBFieldGroup* FFieldGroup = nullptr;
};

} // namespace kord
