#pragma once
// A set of classes as bits of a byte array, one bit per class at its database type id (most significant
// bit first): the classes closed to an operator or a web account. The view may run over an object's
// persisted array; the handlers let that object record the change before it and announce it after.
#include "core/database/objects/ClassDefinitions.h"

#include <functional>
#include <memory>

namespace kord {

class TModelObject;

class TClassIds {
public:
    using TChangeHandler = std::function<void()>;

    // Over its own, empty array.
    TClassIds() : FBytes(&FOwnBytes) {}
    // Over bytes, which must outlive the view.
    explicit TClassIds(TByteArray& bytes) : FBytes(&bytes) {}
    // Over an object's persisted array (field fieldId): a change is recorded before and announced after.
    static std::unique_ptr<TClassIds> CreateForField(TModelObject& object, TByteArray& bytes,
                                                     int32_t fieldId);
    TClassIds(const TClassIds&) = delete;
    TClassIds& operator=(const TClassIds&) = delete;

    // False when the class's byte lies past the array.
    bool GetIsMember(int32_t classId) const;
    // Nothing when unchanged; otherwise before-change handler, the array grown to hold the byte, the
    // bit set or cleared, after-change handler. An unregistered class id raises ecInvalidItemClass.
    void SetIsMember(int32_t classId, bool value);

    const TByteArray& GetBytes() const { return *FBytes; }
    void SetOnBeforeChange(TChangeHandler handler) { FOnBeforeChange = std::move(handler); }
    void SetOnAfterChange(TChangeHandler handler) { FOnAfterChange = std::move(handler); }

private:
    TByteArray FOwnBytes;
    TByteArray* FBytes;
    TChangeHandler FOnBeforeChange;
    TChangeHandler FOnAfterChange;
};

} // namespace kord
