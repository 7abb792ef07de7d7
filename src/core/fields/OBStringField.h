#pragma once
// A user-defined field whose value is a text; its date and integer forms are conversions of the text.
#include "core/fields/OBField.h"

namespace kord {

extern int32_t _OBStringField;
extern int32_t _OBStringField_String;

class TOBStringField : public TOBField {
public:
    static void InitMetadata();

    // A changed text is recorded and announced, also as a change of the object that holds the field.
    void SetAsString(const std::string& text) override;
    void SetAsDate(double date) override;
    void SetAsInteger(int32_t value) override;
    std::string GetAsString() const override { return FString; }
    double GetAsDate() const override;
    int32_t GetAsInteger() const override;
    TOBFieldType GetFieldType() const override { return ftText; }
    // The text of any field, then the name.
    void Assign(TModelObject* source) override;

private:
    std::string FString;
};

} // namespace kord
