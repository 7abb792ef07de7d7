#pragma once
// Persists the two ends of an interval member as two date-time fields, "<name>.Start" and
// "<name>.Finish" (columns <name>_Start and <name>_Finish).
#include "core/database/objects/ClassDefinitions.h"
#include "core/model/Interval.h"

#include <memory>
#include <string>

namespace kord {

namespace detail {

template <class C>
class TIntervalEndAccessor final : public IFieldAccessor {
public:
    TIntervalEndAccessor(TInterval C::*interval, double TInterval::*end) : FInterval(interval), FEnd(end) {}
    TFieldValue Get(const TOBPersistent& object) const override {
        return (static_cast<const C&>(object).*FInterval).*FEnd;
    }
    void Set(TOBPersistent& object, const TFieldValue& value) const override {
        const auto* number = std::get_if<double>(&value);
        if (!number) RaiseInvalidFieldValue("floating point");
        (static_cast<C&>(object).*FInterval).*FEnd = *number;
    }

private:
    TInterval C::*FInterval;
    double TInterval::*FEnd;
};

} // namespace detail

// Registers the ends of the member in the class's InitMetadata (the class must be new).
template <class C>
void RegisterIntervalFields(int32_t classId, TInterval C::*member, const std::string& name, int32_t& startVar,
                            int32_t& finishVar) {
    AddFieldDefinition(startVar, classId);
    SetDateTimeFieldDefinition(startVar,
                               std::make_shared<detail::TIntervalEndAccessor<C>>(member, &TInterval::Start),
                               name + ".Start", classId);
    AddFieldDefinition(finishVar, classId);
    SetDateTimeFieldDefinition(finishVar,
                               std::make_shared<detail::TIntervalEndAccessor<C>>(member, &TInterval::Finish),
                               name + ".Finish", classId);
}

} // namespace kord
