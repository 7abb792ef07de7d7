#pragma once
// One entry of the modification history (the audit trail): when, on which workstation and by which
// operator, what happened (its type) to which object, the objects it concerns, and the value kept
// with it. Entries are stored in the main database and in every additional database part.
#include "core/model/ModelObject.h"

#include <string>
#include <vector>

namespace kord {

class TModificationType;
class TUser;

extern int32_t _Modification;
extern int32_t _Modification_DateTime;
extern int32_t _Modification_HostName;
extern int32_t _Modification_User;
extern int32_t _Modification_ModificationType;
extern int32_t _Modification_Target;
extern int32_t _Modification_LinkedObjects;
extern int32_t _Modification_StringValue;
extern int32_t _Modification_OrdinalValue;

class TModification : public TModelObject {
public:
    static void InitMetadata();

    // A new entry in the type's storage: the target is linked object 0, the type keeps its value and
    // links further objects; this workstation and the operator logged on (a member of Users by name,
    // else none) made it at dateTime.
    static TModification* Create(TModificationType* modificationType, TOBPersistent* target, double dateTime);

    double GetDateTime() const { return FDateTime; }
    const std::string& GetHostName() const { return FHostName; }
    TUser* GetUser() const { return FUser; }
    TModificationType* GetModificationType() const { return FModificationType; }
    void SetModificationType(TModificationType* value);
    TOBPersistent* GetTarget() const { return FTarget; }
    void SetTarget(TOBPersistent* value);
    const std::string& GetStringValue() const { return FStringValue; }
    int32_t GetOrdinalValue() const { return FOrdinalValue; }

    const std::vector<TOBPersistent*>& GetLinkedObjects() const { return FLinkedObjects; }
    // None for an index outside the array.
    TOBPersistent* GetLinkedObjectOrNil(int32_t index) const;
    void AddLinkedObject(TOBPersistent* object);
    void AddTwoLinkedObjects(TOBPersistent* a, TOBPersistent* b);
    // The target stays first; the objects follow in order.
    void SetLinkedObjects(const std::vector<TOBPersistent*>& objects);
    void SetLinkedObjects(const TOBSet& set);

    // The type's text for this entry (empty without a type).
    std::string GetModificationText() const;

private:
    double FDateTime = 0;
    std::string FHostName;
    TUser* FUser = nullptr;
    TModificationType* FModificationType = nullptr;
    TOBPersistent* FTarget = nullptr;
    std::vector<TOBPersistent*> FLinkedObjects;
    std::string FStringValue;
    int32_t FOrdinalValue = 0;
};

} // namespace kord
