#pragma once
// The kinds of entry in the modification history: what a type watches (a class, a field, a filter
// over the change records), how its entries read ("%s" the kept text, "%d" the kept ordinal), which
// value an entry keeps, and whether operators have it switched on. The types live in the root
// collection ModificationTypes.
#include "core/model/ModelSet.h"

#include <functional>
#include <string>

namespace kord {

class TOBModification;
class TModification;
class TModificationFilter;
class TModificationStoring;

extern int32_t _ModificationType;
extern int32_t _ModificationType_Enabled;
extern int32_t _ModificationType_ModifiedColumnId;
extern int32_t _ModificationType_ModifiedTypeId;
extern int32_t _ModificationType_ModificationTextFormat;
extern int32_t _ModificationType_Filter;
extern int32_t _ModificationType_Storing;
extern int32_t _ModificationType_Code;
extern int32_t _ModificationType_AlwaysEnabled;
extern int32_t _ModificationTypeSet;

using TModificationLinkProcedure = std::function<void(TModification& record)>;
using TModificationGetTextProcedure = std::function<void(const TModification& record, std::string& text)>;

// The format with every "%s" replaced by text and every "%d" by ordinal ("%%" gives "%"); anything
// else stands as it is, so a stored format can never read past its values.
std::string FormatModificationText(const std::string& format, const std::string& text, int32_t ordinal);

class TModificationType : public TModelObject {
public:
    static void InitMetadata();

    // In set, named name; classId -1: any class; fieldId -1: no watched field. The filter and the
    // storing rule (may be none) become the type's own, in its storage.
    static TModificationType* Create(TModelSet* set, const std::string& name, const std::string& textFormat,
                                     int32_t classId, int32_t fieldId, TModificationFilter* filter,
                                     TModificationStoring* storing);

    bool GetEnabled() const { return FEnabled; }
    // Ignored while the type is always enabled.
    void SetEnabled(bool value);
    bool GetAlwaysEnabled() const { return FAlwaysEnabled; }
    // Switching it on switches the type on first.
    void SetAlwaysEnabled(bool value);
    int32_t GetCode() const { return FCode; }
    void SetCode(int32_t value);
    const std::string& GetModificationTextFormat() const { return FModificationTextFormat; }
    void SetModificationTextFormat(const std::string& value);
    int32_t GetModifiedColumnId() const { return FModifiedColumnId; }
    int32_t GetModifiedTypeId() const { return FModifiedTypeId; }
    TModificationFilter* GetFilter() const { return FFilter; }
    TModificationStoring* GetStoring() const { return FStoring; }

    void SetLinkProcedure(TModificationLinkProcedure procedure) { FLinkProcedure = std::move(procedure); }
    void SetGetTextProcedure(TModificationGetTextProcedure procedure) {
        FGetTextProcedure = std::move(procedure);
    }

    // Whether a change record makes an entry of this type: the type is on; destructions only for a
    // destruction filter and only there; the changed object is of the watched class; a change (not a
    // construction) touches the watched field; then the filter decides.
    bool CheckFilter(const TOBModification& change) const;
    // Text empty and ordinal 0, then the storing rule's values.
    void Store(TOBPersistent* target, std::string& text, int32_t& ordinal) const;
    void Link(TModification& record) const;
    // The entry's text: the format filled with its kept values, then the text procedure's say.
    std::string GetModificationText(const TModification& record) const;

protected:
    // The filter and the storing rule go with the type.
    void DoDestroy() override;

private:
    bool FEnabled = false;
    int32_t FModifiedColumnId = 0;
    int32_t FModifiedTypeId = -1;
    std::string FModificationTextFormat;
    TModificationFilter* FFilter = nullptr;
    TModificationStoring* FStoring = nullptr;
    int32_t FCode = 0;
    bool FAlwaysEnabled = false;

    TModificationLinkProcedure FLinkProcedure;
    TModificationGetTextProcedure FGetTextProcedure;
};

class TModificationTypeSet : public TModelSet {
public:
    static void InitMetadata();
    static TModificationTypeSet* Create(TModelObject* owner);

    TModificationType* GetModificationType(int32_t index) const {
        return GetItemsAs<TModificationType>(index);
    }
    // The first type that watches the class and field, with a filter equal to filter and this code.
    TModificationType* Find(int32_t code, int32_t classId, const TModificationFilter& filter,
                            int32_t fieldId) const;
    bool HasEnabledItems() const;
};

// The root collection of the types.
extern TModificationTypeSet* ModificationTypes;
// Finds or creates ModificationTypes. Registered with the root at load time.
void InitializeModificationTypes();

} // namespace kord
