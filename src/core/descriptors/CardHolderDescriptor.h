#pragma once
// A cardholder as a column group: child 0 is the cardholder's name. Its datum is the cardholder's
// object id, never an address, so a stored row stays meaningful in every process; sorting orders by
// the cardholder's name, then by id.
#include "core/descriptors/DataDescriptor.h"

namespace kord {

extern int32_t _CardHolderDescriptor;

extern const char* const SCardHolderName;

class TCardHolderDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();

    void Bind(const void* data, size_t size) override;
    void Unbind() override;
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return sizeof(TObjectId); }
    int CompareData(const void* a, const void* b) const override;

    TObjectId GetBoundId() const { return FBoundId; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    TObjectId FBoundId;
};

} // namespace kord
