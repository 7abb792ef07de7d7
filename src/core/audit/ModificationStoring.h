#pragma once
// Which value a modification record keeps with it: none, a field of the target read directly, or
// what a procedure of the running process answers.
#include "core/database/objects/OBPersistent.h"

#include <functional>
#include <string>

namespace kord {

extern int32_t _ModificationStoring;
extern int32_t _ModificationStoring_ColumnId;
extern int32_t _ModificationStoring_Format;
extern int32_t _ModificationStoring_StoringType;

// The date-time format a stored date-time field is written with.
extern const char* const SModificationDateTimeFormat;

enum TStoringType : int32_t {
    stNone,
    stDirect,
    stCustom
};

class TModificationStoring;
using TModificationStoringProcedure = std::function<void(
    const TModificationStoring& sender, TOBPersistent* target, std::string& text, int32_t& ordinal)>;

class TModificationStoring : public TOBPersistent {
public:
    static void InitMetadata();
    // fieldId -1: no field (column id 0). A date-time field is written with SModificationDateTimeFormat.
    static TModificationStoring* Create(int32_t fieldId, TStoringType storingType);

    // Text and ordinal as the rule gives them; the caller starts them empty and 0.
    void Store(TOBPersistent* target, std::string& text, int32_t& ordinal) const;
    // The field with column id FColumnId of the target: a character as a one-character text; byte,
    // Boolean, word, integer and cardinal fields as the ordinal; a double as text; a date-time as text
    // in FFormat; an object id as its text; a reference as the name of the model object it refers to;
    // strings as they are.
    void StoreDirect(TOBPersistent* target, std::string& text, int32_t& ordinal) const;

    int32_t GetColumnId() const { return FColumnId; }
    void SetColumnId(int32_t value) { SetField(_ModificationStoring_ColumnId, FColumnId, value); }
    const std::string& GetFormat() const { return FFormat; }
    void SetFormat(const std::string& value) { SetField(_ModificationStoring_Format, FFormat, value); }
    TStoringType GetStoringType() const { return FStoringType; }
    void SetStoringProcedure(TModificationStoringProcedure procedure) {
        FStoringProcedure = std::move(procedure);
    }

private:
    int32_t FColumnId = 0;
    std::string FFormat;
    TStoringType FStoringType = stNone;
    TModificationStoringProcedure FStoringProcedure;
};

} // namespace kord
