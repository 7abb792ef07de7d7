#pragma once
// A persisted field that is one member of a record held by the object ("FBadgePrintSettings.rColWidth"),
// reached through a function that answers the member.
#include "core/database/objects/ClassDefinitions.h"

#include <memory>
#include <type_traits>

namespace kord {

template <class C, class M>
class TRecordPartAccessor final : public IFieldAccessor {
public:
    using TPart = M& (*)(C&);
    explicit TRecordPartAccessor(TPart part) : FPart(part) {}
    TFieldValue Get(const TOBPersistent& object) const override {
        return detail::TFieldTraits<M>::ToValue(FPart(const_cast<C&>(static_cast<const C&>(object))));
    }
    void Set(TOBPersistent& object, const TFieldValue& value) const override {
        detail::TFieldTraits<M>::FromValue(FPart(static_cast<C&>(object)), value);
    }

private:
    TPart FPart;
};

// Registers a Boolean or 32-bit integer member of a record as a field of class C.
template <class C, class M>
void RegisterRecordPart(int32_t classId, int32_t& fieldVar, const char* name, M& (*part)(C&)) {
    static_assert(std::is_same_v<M, bool> || std::is_same_v<M, int32_t>);
    AddFieldDefinition(fieldVar, classId);
    auto accessor = std::make_shared<TRecordPartAccessor<C, M>>(part);
    if constexpr (std::is_same_v<M, bool>)
        SetBooleanFieldDefinition(fieldVar, accessor, name, classId);
    else
        SetIntegerFieldDefinition(fieldVar, accessor, name, classId);
}

} // namespace kord
