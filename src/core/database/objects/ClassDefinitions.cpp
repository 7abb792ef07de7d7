/*
 * Keeps the process's registry of persistent classes and their fields, and finds them by id, C++
 * type, name or database id. A class must be registered before its fields; AddFieldDefinition then
 * makes a bare record, which one of the field-definition setters fills in. Ids are positions in
 * the registry's deques, and flat tables of pointers give quick access by id. TDatabaseIdBinding
 * attaches a database's type and column ids to these records. GetFieldValue and SetFieldValue move
 * data in and out of objects through the accessor stored with each field.
 */
#include "core/database/objects/ClassDefinitions.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBPersistent.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <mutex>
#include <unordered_map>

namespace kord {

namespace {

// Registration runs at library load and start-up; lookups run afterwards from any thread. The
// registry lock only guards registration against a concurrent first use.
struct TRegistry {
    // Recursive, so code that already holds it can call functions here that take it again.
    std::recursive_mutex Lock;
    // A deque does not move its elements when one is added at the end, so the pointers in the flat
    // tables and the references handed out stay valid. A vector would break them.
    std::deque<TClassDefinition> Classes;
    std::deque<TFieldDefinition> Fields;
    std::unordered_map<std::type_index, int32_t> ClassByType;
    // The database ids: the bindings held, the current binding's number and, per class and field,
    // the binding that set its id (0: none yet).
    std::mutex BindingLock;
    int32_t BindingHolders = 0;
    uint64_t Binding = 0;
    std::unordered_map<int32_t, uint64_t> TypeIdBinding;
    std::unordered_map<int32_t, uint64_t> ColumnIdBinding;
};

// The definitions by id, for the lookups that every save and load makes for each value: a flat array
// read without the registry's first-use guard or a deque's index arithmetic. Constant-initialised, so a
// registration from another file's static initialiser finds it ready. Added to under the registry's
// lock; a reader that sees an id below the published size sees an array that holds it. Arrays a growth
// replaced stay allocated (a reader may still hold one) and reachable.
template <class T>
class TDefinitionTable {
public:
    void Add(T* definition) {
        const int32_t size = FSize.load(std::memory_order_relaxed);
        if (size == FCapacity) Grow();
        FItems.load(std::memory_order_relaxed)[size] = definition;
        // The size goes out last, with release: a reader that sees the new size through Find's
        // acquire also sees the slot and the record behind it.
        FSize.store(size + 1, std::memory_order_release);
    }

    T* Find(int32_t id) const {
        // Negative ids, such as the -1 of an unregistered class, and ids past the end give null
        // rather than an out-of-range read.
        if (id < 0 || id >= FSize.load(std::memory_order_acquire)) return nullptr;
        return FItems.load(std::memory_order_acquire)[id];
    }

private:
    // Capacities run 1024, 2048, 4096 and so on. Doubling reaches 2^30, the last power of two that
    // int32_t can hold, after 20 replacements, so 32 retired places are enough. The first call has
    // nothing to copy or retire.
    void Grow() {
        const int32_t capacity = FCapacity ? FCapacity * 2 : 1024;
        T** items = new T*[static_cast<size_t>(capacity)];
        T** old = FItems.load(std::memory_order_relaxed);
        std::copy(old, old + FCapacity, items);
        if (old) FRetired[FRetiredCount++] = old;
        // Published only after the copy, so a reader that picks up the new array finds every
        // earlier entry in it.
        FItems.store(items, std::memory_order_release);
        FCapacity = capacity;
    }

    std::atomic<T**> FItems{nullptr};
    std::atomic<int32_t> FSize{0};
    int32_t FCapacity = 0;
    T** FRetired[32] = {};
    int32_t FRetiredCount = 0;
};

constinit TDefinitionTable<TClassDefinition> ClassTable;
constinit TDefinitionTable<TFieldDefinition> FieldTable;

// Built on first use, so static initialisers in other files can register classes whatever order
// the files are initialised in.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// The record must already exist. The container kind and reference rule are reset to ctSingle and
// rdtRestrict, so a field that needs others must have them set after this call.
void FillField(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name, int32_t ownerClassId,
               TFieldType type, TFieldTypeEx typeEx, int32_t size) {
    TFieldDefinition* field = GetFieldDefPtr(fieldId);
    assert(field);
    field->Accessor = std::move(accessor);
    field->Name = name;
    field->OwnerClassId = ownerClassId;
    field->ContainerType = ctSingle;
    field->FieldType = type;
    field->FieldTypeEx = typeEx;
    field->Size = size;
    field->ReferenceDestructor = rdtRestrict;
}

// Binds id to value in the current binding, or checks that it was bound to that value.
void BindId(TDatabaseId& id, std::unordered_map<int32_t, uint64_t>& bindings, int32_t key, int32_t value,
            const std::string& name) {
    auto& registry = Registry();
    std::lock_guard lock(registry.BindingLock);
    // A key seen for the first time gets 0 here, which differs from the current number because the
    // first holder raises that to at least 1. Say class 3 is bound to type 7: while that binding
    // is held, a second connection that brings 7 passes and one that brings 9 throws. Once all
    // holders are gone, the next holder raises the number and 9 is accepted.
    uint64_t& binding = bindings[key];
    if (binding != registry.Binding) {
        binding = registry.Binding;
        id = value;
    } else if (id != value) {
        throw Exception(StrFormat(SDatabaseIdsDiffer, {name, std::to_string(value), std::to_string(id)}));
    }
}

} // namespace

// Fetches the whole array and drops the first from items: five items with from 3 leave the last
// two. A start beyond the end gives an empty array.
TFieldValue IFieldAccessor::GetFrom(const TOBPersistent& object, size_t from) const {
    TFieldValue value = Get(object);
    auto* items = std::get_if<TObjectDynArray>(&value);
    if (!items) RaiseInvalidFieldValue("object array");
    items->erase(items->begin(), items->begin() + static_cast<std::ptrdiff_t>(std::min(from, items->size())));
    return value;
}

// Keeps the first from items and replaces all the rest: [a, b, c] with from 1 and items [x]
// becomes [a, x]. A shorter array is padded with nulls up to from. The field is written back
// whole.
void IFieldAccessor::SetFrom(TOBPersistent& object, size_t from, const TObjectDynArray& items) const {
    TFieldValue value = Get(object);
    auto* whole = std::get_if<TObjectDynArray>(&value);
    if (!whole) RaiseInvalidFieldValue("object array");
    whole->resize(from, nullptr);
    whole->insert(whole->end(), items.begin(), items.end());
    Set(object, value);
}

// BindId fills the places in this order: the name, the id just offered, the id already bound.
const char* const SDatabaseIdsDiffer =
    "%s has the id %s in this database but %s in the database this program already uses";

TDatabaseIdBinding::TDatabaseIdBinding() {
    auto& registry = Registry();
    std::lock_guard lock(registry.BindingLock);
    // Only a first holder starts a new binding. Holders that overlap share its number and so must
    // agree on every id.
    if (registry.BindingHolders++ == 0) ++registry.Binding;
}

TDatabaseIdBinding::~TDatabaseIdBinding() {
    auto& registry = Registry();
    std::lock_guard lock(registry.BindingLock);
    // The ids stay in the records after the last holder leaves; a later binding overwrites them
    // one by one as it binds them.
    --registry.BindingHolders;
}

void TDatabaseIdBinding::BindTypeId(int32_t classId, int32_t typeId) {
    TClassDefinition* def = GetClassDefPtr(classId);
    assert(def);
    BindId(def->TypeId, Registry().TypeIdBinding, classId, typeId, "Class " + def->ClassName);
}

void TDatabaseIdBinding::BindColumnId(int32_t fieldId, int32_t columnId) {
    TFieldDefinition* def = GetFieldDefPtr(fieldId);
    assert(def);
    BindId(def->ColumnId, Registry().ColumnIdBinding, fieldId, columnId, "Field " + def->Name);
}

// The binding numbers are not touched, so a class not yet bound in the current binding still takes
// the database's id when BindTypeId comes.
void BindTypeIdsToClassIds() {
    auto& registry = Registry();
    std::lock_guard lock(registry.BindingLock);
    for (auto& def : registry.Classes)
        def.TypeId = def.ClassId;
}

// The result type must list its values in groups of three per container kind: plain, object,
// string. A string in the container with ordinal 1 gives 1 * 3 + 2 = 5. Object ids count as plain.
TCompositeFieldType ConvertToCompositeFieldType(TContainerType containerType, TFieldType fieldType) {
    int kind = 0;
    if (fieldType == ftObject)
        kind = 1;
    else if (fieldType == ftString)
        kind = 2;
    return static_cast<TCompositeFieldType>(static_cast<int>(containerType) * 3 + kind);
}

const std::deque<TClassDefinition>& ClassDefinitions() {
    return Registry().Classes;
}

const std::deque<TFieldDefinition>& FieldDefinitions() {
    return Registry().Fields;
}

int32_t HighClassId() {
    return static_cast<int32_t>(Registry().Classes.size()) - 1;
}

int32_t HighFieldId() {
    return static_cast<int32_t>(Registry().Fields.size()) - 1;
}

TClassDefinition* GetClassDefPtr(int32_t classId) {
    return classId < LowClassId ? nullptr : ClassTable.Find(classId);
}

TFieldDefinition* GetFieldDefPtr(int32_t fieldId) {
    return fieldId < LowFieldId ? nullptr : FieldTable.Find(fieldId);
}

// The answer -1 stands for the root class as well as for an unknown id.
int32_t GetTypeId(int32_t classId) {
    if (classId == _OBPersistent) return -1;
    const TClassDefinition* def = GetClassDefPtr(classId);
    return def ? def->TypeId.Get() : -1;
}

int32_t ConvertTypeIdToClassId(int32_t typeId) {
    // Commits ask for the same few types over and over: the last class found for a slot of type ids is
    // tried first, and taken while it still has the type id (a database binds each type id to one class).
    // Each slot holds its class id + 1 (0: none yet).
    static std::array<std::atomic<int32_t>, 256> found{};
    auto& classes = Registry().Classes;
    // The unsigned cast keeps a negative type id inside the array. Types 2 and 258 share slot 2,
    // and a new binding can change type ids, so the hint counts only after the class record
    // confirms it.
    std::atomic<int32_t>& slot = found[static_cast<uint32_t>(typeId) % found.size()];
    const int32_t hint = slot.load(std::memory_order_relaxed) - 1;
    if (hint >= 0 && hint < static_cast<int32_t>(classes.size()) && classes[hint].TypeId == typeId &&
        classes[hint].ClassId == hint)
        return hint;
    for (const auto& def : classes)
        if (def.TypeId == typeId) {
            slot.store(def.ClassId + 1, std::memory_order_relaxed);
            return def.ClassId;
        }
    throw Exception("Type " + std::to_string(typeId) + " is not found");
}

int32_t FindClassId(const std::type_info& type) {
    auto& registry = Registry();
    // Needed because a registration on another thread may be rehashing the map.
    std::lock_guard lock(registry.Lock);
    auto it = registry.ClassByType.find(std::type_index(type));
    return it == registry.ClassByType.end() ? -1 : it->second;
}

int32_t FindClassIdByName(std::string_view name) {
    for (const TClassDefinition& def : ClassDefinitions())
        if (def.ClassName == name) return def.ClassId;
    return -1;
}

// Matches the exact C++ type: an unregistered subclass of a registered class raises the error
// instead of passing as its ancestor.
int32_t GetItemClassIndex(const std::type_info& type) {
    int32_t id = FindClassId(type);
    if (id < 0) throw TOBException(ecInvalidItemClass);
    return id;
}

// The answer 0 covers both the object id field and an unknown field, so it cannot tell them apart.
int32_t GetColumnId(int32_t fieldId) {
    if (fieldId == _OBPersistent_ObjectId) return 0;
    const TFieldDefinition* def = GetFieldDefPtr(fieldId);
    return def ? def->ColumnId.Get() : 0;
}

// Scans all fields and returns the first match, or -1; the cost grows with the number of
// registered fields.
int32_t GetFieldId(int32_t columnId) {
    for (const auto& def : Registry().Fields)
        if (def.ColumnId == columnId) return def.FieldId;
    return -1;
}

bool IsComplexField(const TFieldDefinition& field) {
    if (field.ContainerType != ctArray) return false;
    switch (field.FieldTypeEx) {
    case fteObjectId:
    case fteObject:
    case fteString:
    case fteText:
        return true;
    default:
        return false;
    }
}

bool IsComplexField(int32_t fieldId) {
    const TFieldDefinition* def = GetFieldDefPtr(fieldId);
    return def && IsComplexField(*def);
}

// Walks up the parent chain, and a class counts as its own ancestor. The root is answered at once,
// even for a class id that is not registered. A break in the chain gives false.
bool ClassInheritsFrom(int32_t classId, int32_t ancestorId) {
    if (ancestorId == _OBPersistent) return true;
    for (int32_t id = classId; id != NoParentId;) {
        if (id == ancestorId) return true;
        const TClassDefinition* def = GetClassDefPtr(id);
        if (!def) return false;
        id = def->ParentClassId;
    }
    return false;
}

// The size test keeps a name that is just the prefix from becoming empty: "TOrder" gives "Order",
// while "T" stays "T".
static std::string ShortName(const std::string& name, char prefix) {
    if (name.size() > 1 && name[0] == prefix) return name.substr(1);
    return name;
}

std::string GetShortClassName(const std::string& name) {
    return ShortName(name, 'T');
}

std::string GetShortFieldName(const std::string& name) {
    return ShortName(name, 'F');
}

TFieldValue GetFieldValue(const TOBPersistent& object, int32_t fieldId) {
    // The object id is read straight from the object, without an accessor or a class check.
    if (fieldId == _OBPersistent_ObjectId) return object.GetObjectId();
    const TFieldDefinition* def = GetFieldDefPtr(fieldId);
    // The inheritance check keeps an accessor from being run on an object of a class that does not
    // have the field.
    if (!def || !def->Accessor || !ClassInheritsFrom(object.GetClassId(), def->OwnerClassId))
        throw TOBException(ecInvalidFieldSpecified);
    return def->Accessor->Get(object);
}

void SetFieldValue(TOBPersistent& object, int32_t fieldId, const TFieldValue& value) {
    const TFieldDefinition* def = GetFieldDefPtr(fieldId);
    if (!def || !def->Accessor || !ClassInheritsFrom(object.GetClassId(), def->OwnerClassId))
        throw TOBException(ecInvalidFieldSpecified);
    def->Accessor->Set(object, value);
}

int32_t AddClassDefinition(int32_t& classVar, const std::string& className, int32_t parentClassId,
                           TClassRef classRef) {
    auto& registry = Registry();
    std::lock_guard lock(registry.Lock);
    // Tested under the lock, so registering the same class twice, even from two threads, yields
    // one id.
    if (classVar >= 0) return classVar;
    TClassDefinition def;
    // The size before the append is the new element's position, and the flat table must grow in
    // step with the deque for the id to fit both.
    def.ClassId = static_cast<int32_t>(registry.Classes.size());
    def.ClassName = className;
    def.ParentClassId = parentClassId;
    def.ClassRef = std::move(classRef);
    // Must come before def is moved from. A type that is already in the map keeps its first class
    // id.
    registry.ClassByType.emplace(def.ClassRef.Type, def.ClassId);
    registry.Classes.push_back(std::move(def));
    // The table needs the address of the stored element; def is a local that has been moved from.
    ClassTable.Add(&registry.Classes.back());
    classVar = registry.Classes.back().ClassId;
    return classVar;
}

// Each call appends a new record, even when fieldVar already holds an id, so a field must be added
// once only.
TFieldDefinition& AddFieldDefinition(int32_t& fieldVar, int32_t ownerClassId) {
    auto& registry = Registry();
    std::lock_guard lock(registry.Lock);
    TClassDefinition* owner = GetClassDefPtr(ownerClassId);
    assert(owner);
    TFieldDefinition def;
    def.FieldId = static_cast<int32_t>(registry.Fields.size());
    def.OwnerClassId = ownerClassId;
    registry.Fields.push_back(std::move(def));
    FieldTable.Add(&registry.Fields.back());
    // The owner lists only the fields it declares itself, in order of registration.
    owner->Fields.push_back(registry.Fields.back().FieldId);
    fieldVar = registry.Fields.back().FieldId;
    return registry.Fields.back();
}

// The result is a position within this class's own list, so the first index of every class is 0.
int32_t AddComplexIndex(int32_t classId, int32_t firstFieldId, int32_t secondFieldId) {
    TClassDefinition* def = GetClassDefPtr(classId);
    assert(def);
    def->ComplexIndexes.push_back({{firstFieldId, secondFieldId}});
    return static_cast<int32_t>(def->ComplexIndexes.size()) - 1;
}

void SetBooleanFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                               int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftSimple, fteBool, 1);
}

void SetByteFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                            int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftSimple, fteByte, 1);
}

void SetWordFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                            int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftSimple, fteWord, 2);
}

void SetDateTimeFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                                int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftSimple, fteDateTime, 8);
}

void SetIntegerFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                               int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftSimple, fteInteger, 4);
}

// The one setter here that takes its size from the caller.
void SetCardinalFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, int32_t size,
                                const std::string& name, int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftSimple, fteCardinal, size);
}

void SetStringFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                              int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftString, fteString, 4);
}

void SetObjectFieldDefinition(int32_t itemClassId, int32_t fieldId, TFieldAccessorPtr accessor,
                              const std::string& name, int32_t ownerClassId) {
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftObject, fteObject, 4);
    // Set separately because FillField does not touch the item class.
    GetFieldDefPtr(fieldId)->ItemClassId = itemClassId;
}

void SetObjectIdFieldDefinition(int32_t itemClassId, int32_t fieldId, TFieldAccessorPtr accessor,
                                const std::string& name, int32_t ownerClassId) {
    // Eight bytes match the 64-bit value of TObjectId.
    FillField(fieldId, std::move(accessor), name, ownerClassId, ftObjectId, fteObjectId, 8);
    GetFieldDefPtr(fieldId)->ItemClassId = itemClassId;
}

// Must not return: GetFrom and SetFrom use their array pointer right after calling it for a null
// one.
void RaiseInvalidFieldValue(const char* expected) {
    throw TOBException(ecInvalidFieldSpecified, std::string(OBErrorStrings[ecInvalidFieldSpecified]) + ": " +
                                                    expected + " value expected");
}

// Through the reference, typeid gives the class the object was created as, which is the key
// FindClassId expects.
const std::type_info& DynamicClassOf(const TOBPersistent& object) {
    return typeid(object);
}

} // namespace kord
