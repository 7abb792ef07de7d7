#pragma once
// Persistent objects and field values as text for the trace. Secret fields (passwords, PINs, keys)
// never show: their value is written as SecretMask.
#include "core/database/objects/ClassDefinitions.h"

#include <string>
#include <string_view>

namespace kord {

class TOBPersistent;

inline constexpr std::string_view SecretMask = "********";

// Whether the field holds a secret: its name ends with "Password", "PIN", "Pin" or "Key" ("KeyString").
bool IsSecretField(int32_t fieldId);
std::string FieldValueToStr(const TFieldValue& value);
// The class name, the object id, then one line "\t<field> = <value>" for every field of the object.
std::string PersistentToStr(const TOBPersistent& object);

} // namespace kord
