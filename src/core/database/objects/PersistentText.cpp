/*
 * Writes persistent objects and their field values as trace text. PersistentToStr walks the class
 * definitions, reads each field through its accessor and formats it with FieldValueToStr, unless
 * IsSecretField matches the field's name, in which case the mask is written instead. The masking
 * happens there alone: FieldValueToStr shows whatever it is given, so other callers must ask
 * IsSecretField first.
 */
#include "core/database/objects/PersistentText.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBPersistent.h"

#include <array>
#include <cstdio>
#include <type_traits>

namespace kord {

namespace {

// The registered name without the field prefix F.
std::string_view BareName(std::string_view name) {
    // An F counts as the prefix only before a capital: FName becomes Name, while Fax and a lone F
    // stay whole.
    if (name.size() > 1 && name[0] == 'F' && name[1] >= 'A' && name[1] <= 'Z') name.remove_prefix(1);
    return name;
}

} // namespace

bool IsSecretField(int32_t fieldId) {
    const TFieldDefinition* def = GetFieldDefPtr(fieldId);
    if (!def) return false;
    const std::string_view name = BareName(def->Name);
    // The comparison heeds letter case, hence both PIN and Pin. MasterKey matches, Monkey and
    // KeyCount do not. A new kind of secret field needs its ending here to be masked.
    static constexpr std::array<std::string_view, 5> endings = {"Password", "PIN", "Pin", "Key", "KeyString"};
    for (std::string_view ending : endings)
        if (name.ends_with(ending)) return true;
    return false;
}

std::string FieldValueToStr(const TFieldValue& value) {
    std::string text;
    char buffer[32];
    // An unset value (monostate) gives an empty text. A type added to the variant without a branch
    // of its own falls to the last one, which compiles only if the type has size().
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
            } else if constexpr (std::is_same_v<V, bool>) {
                text = v ? "01" : "00";
            } else if constexpr (std::is_same_v<V, int64_t>) {
                text = std::to_string(v);
            } else if constexpr (std::is_same_v<V, double>) {
                // Six significant digits at most: 1234567 shows as 1.23457e+06.
                std::snprintf(buffer, sizeof(buffer), "%g", v);
                text = buffer;
            } else if constexpr (std::is_same_v<V, TObjectId>) {
                text = ObjectIdToStr(v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                text = v;
            } else if constexpr (std::is_same_v<V, TByteArray>) {
                // Bytes are parted by blanks, so 10 and 255 give "0a ff".
                for (size_t i = 0; i < v.size(); ++i) {
                    std::snprintf(buffer, sizeof(buffer), i ? " %2.2x" : "%2.2x", v[i]);
                    text += buffer;
                }
            } else if constexpr (std::is_same_v<V, TObjectIdDynArray>) {
                text = "(";
                for (size_t i = 0; i < v.size(); ++i)
                    text += (i ? ", " : "") + ObjectIdToStr(v[i]);
                text += ")";
            } else if constexpr (std::is_same_v<V, TStringDynArray>) {
                text = "(";
                for (size_t i = 0; i < v.size(); ++i)
                    text += (i ? ", " : "") + v[i];
                text += ")";
            } else if constexpr (std::is_same_v<V, TOBPersistent*>) {
                // Only the address is shown; the object pointed to is not read.
                std::snprintf(buffer, sizeof(buffer), "%p", static_cast<const void*>(v));
                text = buffer;
            } else {
                text = "(" + std::to_string(v.size()) + " objects)";
            }
        },
        value);
    return text;
}

std::string PersistentToStr(const TOBPersistent& object) {
    std::string text = object.GetClassName() + " " + ObjectIdToStr(object.GetObjectId());
    // The fields of the class and of each class above it, the most general first.
    std::vector<const TClassDefinition*> classes;
    // Goes from the object's class upwards and inserts each at the front, so the topmost class
    // ends up first. The walk stops at NoParentId or at a class without a definition.
    for (const TClassDefinition* def = GetClassDefPtr(object.GetClassId()); def;
         def = def->ParentClassId == NoParentId ? nullptr : GetClassDefPtr(def->ParentClassId))
        classes.insert(classes.begin(), def);
    for (const TClassDefinition* def : classes)
        for (int32_t fieldId : def->Fields) {
            const TFieldDefinition* field = GetFieldDefPtr(fieldId);
            // Fields without a definition or an accessor are left out of the text.
            if (!field || !field->Accessor) continue;
            text += "\r\n\t" + field->Name + " = " +
                    (IsSecretField(fieldId) ? std::string(SecretMask)
                                            : FieldValueToStr(field->Accessor->Get(object)));
        }
    return text;
}

} // namespace kord
