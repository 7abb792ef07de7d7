#pragma once
// How text fields of drawings reach the data fields of the object a drawing shows (a badge's
// cardholder): through the provider installed in FieldProvider, which another unit may replace.
#include <memory>
#include <string>

namespace kord {

class TModelObject;
class TOBField;
class TOBFieldSet;

class IFieldProvider {
public:
    virtual ~IFieldProvider() = default;
    // Empty for none.
    virtual std::string GetFieldName(const TOBField* field) const = 0;
    virtual std::string GetFieldValue(const TOBField* field, const TModelObject* object) const = 0;
    // A new set without storage that the caller frees (TOBPersistent::FreeDetached).
    virtual TOBFieldSet* GetFields() const = 0;
    virtual TOBField* GetNameField() const = 0;
};

// The current provider; the default one once the root is initialised.
extern std::shared_ptr<IFieldProvider> FieldProvider;

// Serves the user-defined fields: the definitions in Fields and each object's own values of them.
class TOBFieldProvider : public IFieldProvider {
public:
    std::string GetFieldName(const TOBField* field) const override;
    // The text of the object's own field of that definition, or of the field itself when the object
    // has none; empty when either is missing.
    std::string GetFieldValue(const TOBField* field, const TModelObject* object) const override;
    TOBFieldSet* GetFields() const override;
    TOBField* GetNameField() const override;
};

} // namespace kord
