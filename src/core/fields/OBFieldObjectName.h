#pragma once
// The built-in name field: no value of its own, it shows and changes the name of the object that holds
// it.
#include "core/fields/OBField.h"

namespace kord {

extern int32_t _OBFieldObjectName;

class TOBFieldObjectName : public TOBField {
public:
    static void InitMetadata();

    // Renames the owner object.
    void SetAsString(const std::string& text) override;
    void SetAsDate(double date) override;
    void SetAsInteger(int32_t value) override;
    // The owner object's name; empty without one.
    std::string GetAsString() const override;
    double GetAsDate() const override;
    int32_t GetAsInteger() const override;
    TOBFieldType GetFieldType() const override { return ftText; }
};

} // namespace kord
