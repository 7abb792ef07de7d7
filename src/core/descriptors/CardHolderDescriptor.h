#pragma once
// A cardholder (employee, visitor or group) as a column group: nine fixed columns (name, class,
// department, access group, worktime scheme, badge, fields group, the first card as a card group, the
// rooms it owns), then one text column per user-defined personnel field, kept in step with the
// collection Fields by Prepare: columns of removed fields go, renamed fields rename theirs (a caption
// the operator changed stays), new fields get a column at the end, and the columns follow the
// collection's order. A visitor row adds the visitor's six columns before the user fields.
//
// Its datum is the cardholder's object id, never an address, so a stored row stays meaningful in every
// process; sorting orders by the cardholder's name, then by id.
#include "core/descriptors/DataDescriptor.h"

namespace kord {

class TCardHolder;
class TOBField;

extern int32_t _CardHolderDescriptor;
extern int32_t _VisitorDescriptor;

extern const char* const SCardHolderName;
extern const char* const SCardHolderClass;
extern const char* const SCardHolderGroupName;
extern const char* const SCardHolderAccessGroupName;
extern const char* const SCardHolderWorktimeSchemeName;
extern const char* const SCardHolderBadgeName;
extern const char* const SCardHolderFieldGroupName;
extern const char* const SCardHolderFirstCard;
extern const char* const SCardHolderRoomOwner;
extern const char* const SCardHolderEmployee;
extern const char* const SCardHolderVisitor;
extern const char* const SCardHolderGroup;
extern const char* const SUnknownCardHolderClass;
extern const char* const SCardHolderColumnsMismatch;
extern const char* const SVisitorValidFrom;
extern const char* const SVisitorExpires;
extern const char* const SVisitorDestinationPerson;
extern const char* const SVisitorResponsiblePerson;
extern const char* const SVisitorDirectionDate;
extern const char* const SVisitorHasCards;

enum TCardHolderDescriptorChildren : int32_t {
    chdName,
    chdClass,
    chdGroupName,
    chdAccessGroupName,
    chdWorktimeSchemeName,
    chdBadgeName,
    chdFieldGroupName,
    chdFirstCard,
    chdRoomOwner,
    chdCount
};

enum TVisitorDescriptorChildren : int32_t {
    vdValidFrom,
    vdExpires,
    vdDestinationPerson,
    vdResponsiblePerson,
    vdDirectionDate,
    vdHasCards,
    vdCount
};

class TCardHolderDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();

    // Binds the cardholder (none leaves the columns empty). Raises "Unknown card holder class" for a
    // holder that is no employee, visitor or group.
    void BindCardHolder(TCardHolder* holder);
    // The datum is a cardholder's object id, looked up in this descriptor's storage; an id it does not
    // know (a holder deleted since) leaves the columns empty.
    void Bind(const void* data, size_t size) override;
    void Unbind() override;
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return sizeof(TObjectId); }
    // The bound holder's texts of the columns beside its name, made when they are read.
    std::string RenderChildText(const TDataDescriptor& child) const override;
    int CompareData(const void* a, const void* b) const override;
    // Brings the user-field columns in step with Fields, then prepares every column.
    void Prepare() override;
    // A row stored with fewer fixed columns gets the missing ones at their places.
    void Upgrade() override;

    // The index of the first user-field column.
    virtual int32_t GetFirstFieldIndex() const { return chdCount; }
    int32_t GetChildWithFieldCount() const { return GetChildCount() - GetFirstFieldIndex(); }
    TDataDescriptor* GetChildWithField(int32_t index) const { return GetChild(index + GetFirstFieldIndex()); }

    TObjectId GetBoundId() const { return FBoundId; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    // The fixed column of the index.
    virtual TDataDescriptor* MakeFixedChild(int32_t index);
    // Fills the columns from a holder of a known class.
    virtual void FillColumns(TCardHolder& holder);

private:
    void FillFrom(TCardHolder* holder);
    void ProvideFixedChildren();
    void PrepareFields();
    // Every definition of Fields but the built-in name, in the collection's order; empty when Fields
    // is not this descriptor's (another storage's model, or none loaded).
    std::vector<TOBField*> GetAcceptableFields() const;
    bool IsUserFieldColumn(const TDataDescriptor* column) const;

    TObjectId FBoundId;
    // Locked (kept in memory) while bound, for the columns rendered when read.
    TCardHolder* FHolder = nullptr;
};

// A visitor as a row: the cardholder columns, then valid from, expires, the destination and the
// responsible person (as cardholder groups), the direction date and whether the visitor has cards.
class TVisitorDescriptor : public TCardHolderDescriptor {
public:
    static void InitMetadata();

    int32_t GetFirstFieldIndex() const override { return int32_t{chdCount} + int32_t{vdCount}; }

protected:
    TDataDescriptor* MakeFixedChild(int32_t index) override;
    void FillColumns(TCardHolder& holder) override;
};

} // namespace kord
