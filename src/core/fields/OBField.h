#pragma once
// User-defined fields: operators define a field once in the collection Fields, collect definitions into
// field groups, and every object of a group carries its own copy of each field with a value of its own.
// A field that is not a definition names its definition as its parent.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

class TModelObjectWithFields;
class TOBFieldSet;

extern int32_t _OBField;
extern int32_t _OBField_Parent;
extern int32_t _OBFieldSet;

enum TOBFieldType : int32_t {
    ftText,
    ftDate,
    ftEnumeration,
    ftBitmap
};

enum TFixedFieldIndex : int32_t {
    ffiName,
    ffiNotFixed
};

class TOBField : public TModelObject {
public:
    static void InitMetadata();

    virtual void SetAsDate(double date) = 0;
    virtual void SetAsInteger(int32_t value) = 0;
    virtual void SetAsString(const std::string& text) = 0;
    virtual double GetAsDate() const = 0;
    virtual int32_t GetAsInteger() const = 0;
    virtual std::string GetAsString() const = 0;
    virtual TOBFieldType GetFieldType() const = 0;

    // The definition in Fields (none for the definitions themselves).
    TOBField* GetParent() const { return FParent; }
    // The object that owns the field's set; none when the owner is something else.
    TModelObjectWithFields* GetOwnerObject() const;

protected:
    // A field made anywhere but in Fields takes the definition of the same name as its parent.
    void DoCreate(TModelSet* set, const std::string& name) override;
    // Loaded or new: a field with a definition shows the definition's current name.
    void AfterConstruction() override;

private:
    TOBField* FParent = nullptr;
};

class TOBFieldSet : public TModelSet {
public:
    static void InitMetadata();
    static TOBFieldSet* Create(TModelObject* owner, bool uniqueNames);

    TOBField* GetField(int32_t index) const { return GetItemsAs<TOBField>(index); }
    // The first field whose parent is the definition; none when there is none.
    TOBField* GetFieldByParent(const TOBField* definition) const;
};

// The root collection of field definitions and its built-in name field; none before the root is
// initialised.
extern TOBFieldSet* Fields;
extern TOBField* NameField;

// The date and integer forms of a field's text (dd.mm.yyyy; decimal). Text that is not one raises.
double FieldTextToDate(const std::string& text);
std::string FieldDateToText(double date);
int32_t FieldTextToInteger(const std::string& text);

} // namespace kord
