#pragma once
// The process-wide registry of persistent classes and their persisted fields. Every generic part of
// the persistence framework (change records, sets, storages, the SQL mapping) works from it: a class
// maps to a table, a field to a column, and any field of any object is read and written by field id.
#include "core/database/base/ObjectId.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <variant>
#include <vector>

namespace kord {

class TOBPersistent;

enum TContainerType : uint8_t {
    ctSingle,
    ctArray
};
enum TFieldType : uint8_t {
    ftSimple,
    ftObjectId,
    ftObject,
    ftString
};
enum TFieldTypeEx : uint8_t {
    fteUnknown,
    fteChar,
    fteByte,
    fteBool,
    fteWord,
    fteInteger,
    fteCardinal,
    fteDouble,
    fteDateTime,
    fteObjectId,
    fteObject,
    fteString,
    fteText,
};
enum TReferenceDestructorType : uint8_t {
    rdtRestrict,
    rdtBreak,
    rdtCascade
};
enum TCompositeFieldType : uint8_t {
    fstSingleSimple,
    fstSingleObject,
    fstSingleString,
    fstArraySimple,
    fstArrayObject,
    fstArrayString,
};
TCompositeFieldType ConvertToCompositeFieldType(TContainerType containerType, TFieldType fieldType);

enum TFieldComplexFlag : uint8_t {
    fcfSimple = 1,
    fcfComplex = 2
};
using TFieldComplexFlags = uint8_t;

inline constexpr int32_t LowClassId = 0;
inline constexpr int32_t LowFieldId = 0;
inline constexpr int32_t NoParentId = -1;
// The root class has no record: its class id -1 also means "no parent" and "any class".
inline constexpr int32_t _OBPersistent = -1;
// Field id -1 is the object id itself (column "ObjectId", column id 0).
inline constexpr int32_t _OBPersistent_ObjectId = -1;

using TByteArray = std::vector<uint8_t>;
using TStringDynArray = std::vector<std::string>;

// One field value, whatever the field's kind. Integers of every width travel as int64_t, doubles and
// date-times as double, arrays of simple values as their raw little-endian bytes.
using TFieldValue =
    std::variant<std::monostate, bool, int64_t, double, TObjectId, std::string, TOBPersistent*, TByteArray,
                 TObjectIdDynArray, TObjectDynArray, TStringDynArray>;

// Reads and writes one field of an instance of the owner class.
class IFieldAccessor {
public:
    virtual ~IFieldAccessor() = default;
    virtual TFieldValue Get(const TOBPersistent& object) const = 0;
    virtual void Set(TOBPersistent& object, const TFieldValue& value) const = 0;
    // An array of references from index `from` on, resp. replacing the elements from there on (the
    // array padded with none up to `from` when shorter). The base goes through the whole value; a
    // long array's accessor does better.
    virtual TFieldValue GetFrom(const TOBPersistent& object, size_t from) const;
    virtual void SetFrom(TOBPersistent& object, size_t from, const TObjectDynArray& items) const;
};
using TFieldAccessorPtr = std::shared_ptr<const IFieldAccessor>;

using TFieldIdArray = std::vector<int32_t>;

struct TComplexIndexDefinition {
    TFieldIdArray Fields;
};

// What stands for the class itself: its C++ type and how to make a bare instance for the loaders
// (empty for abstract classes).
struct TClassRef {
    std::type_index Type = typeid(void);
    std::function<TOBPersistent*()> NewInstance;
};

// A database's id of a class or field: bound while one client checks its schema and read by every
// thread of every client, so it is read and written whole (the binding itself is ordered by
// TDatabaseIdBinding).
class TDatabaseId {
public:
    TDatabaseId(int32_t value = 0) : FValue(value) {}
    TDatabaseId(const TDatabaseId& other) : FValue(other.Get()) {}
    TDatabaseId& operator=(const TDatabaseId& other) {
        Set(other.Get());
        return *this;
    }
    TDatabaseId& operator=(int32_t value) {
        Set(value);
        return *this;
    }
    operator int32_t() const { return Get(); }
    int32_t Get() const { return FValue.load(std::memory_order_relaxed); }
    void Set(int32_t value) { FValue.store(value, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> FValue;
};

struct TClassDefinition {
    int32_t ClassId = -1;
    TDatabaseId TypeId = 0; // the database's type id, bound when the schema is read
    TFieldIdArray Fields;
    TClassRef ClassRef;
    std::string ClassName;
    int32_t ParentClassId = NoParentId;
    bool LoadOnDemandOnly = false;
    bool InDatabaseParts = false;
    std::vector<TComplexIndexDefinition> ComplexIndexes;
};

struct TFieldDefinition {
    int32_t FieldId = -1;
    TDatabaseId ColumnId = 0; // the database's column id, bound when the schema is read
    TFieldAccessorPtr Accessor;
    int32_t Size = 0;
    std::string Name;
    TContainerType ContainerType = ctSingle;
    TFieldType FieldType = ftSimple;
    TFieldTypeEx FieldTypeEx = fteUnknown;
    bool Indexed = false;
    int32_t ItemClassId = -1;
    TReferenceDestructorType ReferenceDestructor = rdtRestrict;
    int32_t OwnerClassId = -1;
};

// The tables. References stay valid while classes register (deque).
const std::deque<TClassDefinition>& ClassDefinitions();
const std::deque<TFieldDefinition>& FieldDefinitions();
int32_t HighClassId();
int32_t HighFieldId();

// Lookups.
TClassDefinition* GetClassDefPtr(int32_t classId);
TFieldDefinition* GetFieldDefPtr(int32_t fieldId);
int32_t GetTypeId(int32_t classId);
int32_t ConvertTypeIdToClassId(int32_t typeId);
int32_t GetItemClassIndex(const std::type_info& type);
int32_t FindClassId(const std::type_info& type); // -1 when not registered
// By registered name, for a layer that cannot see the class; -1 when not registered.
int32_t FindClassIdByName(std::string_view name);
int32_t GetColumnId(int32_t fieldId);
int32_t GetFieldId(int32_t columnId);
bool IsComplexField(int32_t fieldId);
bool IsComplexField(const TFieldDefinition& field);
// Whether classId is ancestorId or inherits from it; every class inherits from -1.
bool ClassInheritsFrom(int32_t classId, int32_t ancestorId);
std::string GetShortClassName(const std::string& name);
std::string GetShortFieldName(const std::string& name);

// The database ids of classes and fields are the same for every client of one database, and one set
// of them serves the whole process. A schema check holds a binding while its database is in use: the
// first check after nobody held one binds the ids it reads; while any binding is held, a further
// check (another client, a database part) must read the same ids, else it is refused. When the last
// holder lets go, the next database binds them anew.
extern const char* const SDatabaseIdsDiffer;
class TDatabaseIdBinding {
public:
    TDatabaseIdBinding();
    ~TDatabaseIdBinding();
    TDatabaseIdBinding(const TDatabaseIdBinding&) = delete;
    TDatabaseIdBinding& operator=(const TDatabaseIdBinding&) = delete;

    void BindTypeId(int32_t classId, int32_t typeId);
    void BindColumnId(int32_t fieldId, int32_t columnId);
};
// Without a database every class's type id is its class id.
void BindTypeIdsToClassIds();

// Generic access to a field of an object by field id (-1 reads the object id).
TFieldValue GetFieldValue(const TOBPersistent& object, int32_t fieldId);
void SetFieldValue(TOBPersistent& object, int32_t fieldId, const TFieldValue& value);

// Registration. Called only from a class's InitMetadata, parents first.
// Takes the next class id into classVar and appends the class record; answers the new class id.
int32_t AddClassDefinition(int32_t& classVar, const std::string& className, int32_t parentClassId,
                           TClassRef classRef);
// Takes the next field id into fieldVar, appends it to the owner's fields and answers its record.
TFieldDefinition& AddFieldDefinition(int32_t& fieldVar, int32_t ownerClassId);
int32_t AddComplexIndex(int32_t classId, int32_t firstFieldId, int32_t secondFieldId);

void SetBooleanFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                               int32_t ownerClassId);
void SetByteFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                            int32_t ownerClassId);
void SetWordFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                            int32_t ownerClassId);
void SetDateTimeFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                                int32_t ownerClassId);
void SetIntegerFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                               int32_t ownerClassId);
void SetCardinalFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, int32_t size,
                                const std::string& name, int32_t ownerClassId);
void SetStringFieldDefinition(int32_t fieldId, TFieldAccessorPtr accessor, const std::string& name,
                              int32_t ownerClassId);
void SetObjectFieldDefinition(int32_t itemClassId, int32_t fieldId, TFieldAccessorPtr accessor,
                              const std::string& name, int32_t ownerClassId);
void SetObjectIdFieldDefinition(int32_t itemClassId, int32_t fieldId, TFieldAccessorPtr accessor,
                                const std::string& name, int32_t ownerClassId);

// A field value of the wrong kind for the field.
[[noreturn]] void RaiseInvalidFieldValue(const char* expected);
// The class the object was made as.
const std::type_info& DynamicClassOf(const TOBPersistent& object);

namespace detail {

template <class T>
constexpr bool IsPersistentPointer =
    std::is_pointer_v<T>&& std::is_base_of_v<TOBPersistent, std::remove_cv_t<std::remove_pointer_t<T>>>;

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
    using Element = T;
};

// How a member of type M travels as a TFieldValue.
template <class M>
struct TFieldTraits {
    static TFieldValue ToValue(const M& member) {
        if constexpr (std::is_same_v<M, bool>) {
            return member;
        } else if constexpr (std::is_integral_v<M> || std::is_enum_v<M>) {
            return static_cast<int64_t>(member);
        } else if constexpr (std::is_floating_point_v<M>) {
            return static_cast<double>(member);
        } else if constexpr (std::is_same_v<M, TObjectId> || std::is_same_v<M, std::string> ||
                             std::is_same_v<M, TObjectIdDynArray> || std::is_same_v<M, TStringDynArray> ||
                             std::is_same_v<M, TByteArray>) {
            return member;
        } else if constexpr (IsPersistentPointer<M>) {
            return static_cast<TOBPersistent*>(
                const_cast<std::remove_cv_t<std::remove_pointer_t<M>>*>(member));
        } else if constexpr (IsVector<M>::value && IsPersistentPointer<typename IsVector<M>::Element>) {
            TObjectDynArray result;
            result.reserve(member.size());
            for (auto* item : member)
                result.push_back(item);
            return result;
        } else if constexpr (IsVector<M>::value &&
                             std::is_trivially_copyable_v<typename IsVector<M>::Element>) {
            TByteArray bytes(member.size() * sizeof(typename IsVector<M>::Element));
            if (!bytes.empty()) std::memcpy(bytes.data(), member.data(), bytes.size());
            return bytes;
        } else {
            static_assert(sizeof(M) == 0, "unsupported persistent field type");
        }
    }

    static void FromValue(M& member, const TFieldValue& value) {
        if constexpr (std::is_same_v<M, bool>) {
            member = Expect<bool>(value, "Boolean");
        } else if constexpr (std::is_integral_v<M> || std::is_enum_v<M>) {
            member = static_cast<M>(Expect<int64_t>(value, "integer"));
        } else if constexpr (std::is_floating_point_v<M>) {
            member = static_cast<M>(Expect<double>(value, "floating point"));
        } else if constexpr (std::is_same_v<M, TObjectId> || std::is_same_v<M, std::string> ||
                             std::is_same_v<M, TObjectIdDynArray> || std::is_same_v<M, TStringDynArray> ||
                             std::is_same_v<M, TByteArray>) {
            member = Expect<M>(value, "matching");
        } else if constexpr (IsPersistentPointer<M>) {
            member = Cast<M>(Expect<TOBPersistent*>(value, "object"));
        } else if constexpr (IsVector<M>::value && IsPersistentPointer<typename IsVector<M>::Element>) {
            const auto& items = Expect<TObjectDynArray>(value, "object array");
            M result;
            result.reserve(items.size());
            for (auto* item : items)
                result.push_back(Cast<typename IsVector<M>::Element>(item));
            member = std::move(result);
        } else if constexpr (IsVector<M>::value &&
                             std::is_trivially_copyable_v<typename IsVector<M>::Element>) {
            using E = typename IsVector<M>::Element;
            const auto& bytes = Expect<TByteArray>(value, "byte array");
            if (bytes.size() % sizeof(E) != 0) RaiseInvalidFieldValue("whole array elements");
            M result(bytes.size() / sizeof(E));
            if (!bytes.empty()) std::memcpy(result.data(), bytes.data(), bytes.size());
            member = std::move(result);
        } else {
            static_assert(sizeof(M) == 0, "unsupported persistent field type");
        }
    }

private:
    template <class V>
    static const V& Expect(const TFieldValue& value, const char* expected) {
        if (auto* v = std::get_if<V>(&value)) return *v;
        RaiseInvalidFieldValue(expected);
    }
    // A field's objects are mostly of one class (every event's holder a person): the step from the
    // object to the field's class, the same for every object of a class, is kept for the class seen
    // last instead of searching the hierarchy again. Per thread: accessors are shared by all.
    template <class P>
    static P Cast(TOBPersistent* object) {
        if (!object) return nullptr;
        thread_local const std::type_info* lastClass = nullptr;
        thread_local std::ptrdiff_t lastStep = 0;
        const std::type_info& objectClass = DynamicClassOf(*object);
        if (&objectClass == lastClass) return reinterpret_cast<P>(reinterpret_cast<char*>(object) + lastStep);
        auto* typed = dynamic_cast<P>(object);
        if (!typed) RaiseInvalidFieldValue("object of the field's class");
        lastStep = reinterpret_cast<char*>(typed) - reinterpret_cast<char*>(object);
        lastClass = &objectClass;
        return typed;
    }
};

template <class C, class M>
class TMemberAccessor final : public IFieldAccessor {
public:
    explicit TMemberAccessor(M C::*member) : FMember(member) {}
    TFieldValue Get(const TOBPersistent& object) const override {
        return TFieldTraits<M>::ToValue(static_cast<const C&>(object).*FMember);
    }
    void Set(TOBPersistent& object, const TFieldValue& value) const override {
        TFieldTraits<M>::FromValue(static_cast<C&>(object).*FMember, value);
    }

private:
    M C::*FMember;
};

template <class M>
constexpr TFieldTypeEx SimpleTypeEx() {
    if constexpr (std::is_same_v<M, bool>)
        return fteBool;
    else if constexpr (std::is_same_v<M, char>)
        return fteChar;
    else if constexpr (std::is_floating_point_v<M>)
        return fteDouble;
    else if constexpr (sizeof(M) == 1)
        return fteByte;
    else if constexpr (sizeof(M) == 2)
        return fteWord;
    else if constexpr (std::is_signed_v<M> || std::is_enum_v<M>)
        return fteInteger;
    else
        return fteCardinal;
}

} // namespace detail

template <class C, class M>
TFieldAccessorPtr MakeFieldAccessor(M C::*member) {
    return std::make_shared<detail::TMemberAccessor<C, M>>(member);
}

// The class id of a registered class type; -1 for the root class.
template <class T>
int32_t ClassIdOf() {
    if constexpr (std::is_same_v<T, TOBPersistent>)
        return _OBPersistent;
    else
        return FindClassId(typeid(T));
}

// Fills the records of one class in its InitMetadata. Inert when the class was registered before,
// so a second InitMetadata changes nothing:
//
//   void TDoor::InitMetadata() {
//       RegisterClass<TDoor, TModelObject>(_Door, "TDoor")
//           .Integer(_Door_DoorType, &TDoor::FDoorType, "FDoorType")
//           .Object<TRoom>(_Door_Room, &TDoor::FRoom, "FRoom");
//   }
template <class C>
class TClassRegistration {
public:
    explicit TClassRegistration(int32_t classId) : FClassId(classId) {}
    bool IsNew() const { return FClassId >= 0; }
    int32_t ClassId() const { return FClassId; }

    template <class M>
    TClassRegistration& Boolean(int32_t& fieldVar, M C::*member, const char* name) {
        return Simple<M>(fieldVar, member, name, fteBool);
    }
    template <class M>
    TClassRegistration& Byte(int32_t& fieldVar, M C::*member, const char* name) {
        static_assert(sizeof(M) == 1);
        return Simple<M>(fieldVar, member, name, fteByte);
    }
    template <class M>
    TClassRegistration& Char(int32_t& fieldVar, M C::*member, const char* name) {
        static_assert(sizeof(M) == 1);
        return Simple<M>(fieldVar, member, name, fteChar);
    }
    template <class M>
    TClassRegistration& Word(int32_t& fieldVar, M C::*member, const char* name) {
        static_assert(sizeof(M) == 2);
        return Simple<M>(fieldVar, member, name, fteWord);
    }
    template <class M>
    TClassRegistration& Integer(int32_t& fieldVar, M C::*member, const char* name) {
        static_assert(sizeof(M) == 4);
        return Simple<M>(fieldVar, member, name, fteInteger);
    }
    template <class M>
    TClassRegistration& Cardinal(int32_t& fieldVar, M C::*member, const char* name) {
        static_assert(std::is_unsigned_v<M> || std::is_enum_v<M>);
        return Simple<M>(fieldVar, member, name, fteCardinal);
    }
    TClassRegistration& Double(int32_t& fieldVar, double C::*member, const char* name) {
        return Simple<double>(fieldVar, member, name, fteDouble);
    }
    TClassRegistration& DateTime(int32_t& fieldVar, double C::*member, const char* name) {
        return Simple<double>(fieldVar, member, name, fteDateTime);
    }
    TClassRegistration& String(int32_t& fieldVar, std::string C::*member, const char* name) {
        if (IsNew()) Field(fieldVar, member, name, ctSingle, ftString, fteString, 4);
        return *this;
    }
    // A string without length limit (a long text column).
    TClassRegistration& Text(int32_t& fieldVar, std::string C::*member, const char* name) {
        if (IsNew()) Field(fieldVar, member, name, ctSingle, ftString, fteText, 4);
        return *this;
    }
    template <class T = TOBPersistent>
    TClassRegistration& ObjectId(int32_t& fieldVar, TObjectId C::*member, const char* name) {
        if (IsNew())
            Field(fieldVar, member, name, ctSingle, ftObjectId, fteObjectId, 8).ItemClassId = ItemClass<T>();
        return *this;
    }
    template <class T>
    TClassRegistration& Object(int32_t& fieldVar, T* C::*member, const char* name) {
        if (IsNew())
            Field(fieldVar, member, name, ctSingle, ftObject, fteObject, 4).ItemClassId = ItemClass<T>();
        return *this;
    }
    template <class T>
    TClassRegistration& ObjectArray(int32_t& fieldVar, std::vector<T*> C::*member, const char* name) {
        if (IsNew())
            Field(fieldVar, member, name, ctArray, ftObject, fteObject, 4).ItemClassId = ItemClass<T>();
        return *this;
    }
    template <class T = TOBPersistent>
    TClassRegistration& ObjectIdArray(int32_t& fieldVar, TObjectIdDynArray C::*member, const char* name) {
        if (IsNew())
            Field(fieldVar, member, name, ctArray, ftObjectId, fteObjectId, 8).ItemClassId = ItemClass<T>();
        return *this;
    }
    TClassRegistration& StringArray(int32_t& fieldVar, TStringDynArray C::*member, const char* name) {
        if (IsNew()) Field(fieldVar, member, name, ctArray, ftString, fteString, 4);
        return *this;
    }
    // An array of simple values, kept as raw bytes in one column.
    template <class E>
    TClassRegistration& SimpleArray(int32_t& fieldVar, std::vector<E> C::*member, const char* name) {
        if (IsNew())
            Field(fieldVar, member, name, ctArray, ftSimple, detail::SimpleTypeEx<E>(),
                  static_cast<int32_t>(sizeof(E)));
        return *this;
    }

    // Flags of the field registered last, and of the class.
    TClassRegistration& Indexed() {
        if (IsNew() && FLastField) FLastField->Indexed = true;
        return *this;
    }
    TClassRegistration& LoadOnDemandOnly() {
        if (IsNew()) GetClassDefPtr(FClassId)->LoadOnDemandOnly = true;
        return *this;
    }
    TClassRegistration& InDatabaseParts() {
        if (IsNew()) GetClassDefPtr(FClassId)->InDatabaseParts = true;
        return *this;
    }
    TClassRegistration& ComplexIndex(int32_t firstFieldId, int32_t secondFieldId) {
        if (IsNew()) AddComplexIndex(FClassId, firstFieldId, secondFieldId);
        return *this;
    }

private:
    template <class M>
    TClassRegistration& Simple(int32_t& fieldVar, M C::*member, const char* name, TFieldTypeEx typeEx) {
        if (IsNew())
            Field(fieldVar, member, name, ctSingle, ftSimple, typeEx, static_cast<int32_t>(sizeof(M)));
        return *this;
    }

    template <class M>
    TFieldDefinition& Field(int32_t& fieldVar, M C::*member, const char* name, TContainerType container,
                            TFieldType type, TFieldTypeEx typeEx, int32_t size) {
        TFieldDefinition& field = AddFieldDefinition(fieldVar, FClassId);
        field.Accessor = MakeFieldAccessor(member);
        field.Name = name;
        field.ContainerType = container;
        field.FieldType = type;
        field.FieldTypeEx = typeEx;
        field.Size = size;
        FLastField = &field;
        return field;
    }

    // The item class of a reference; registers it first when it is not yet (references may be cyclic:
    // the guard of InitMetadata stops the recursion).
    template <class T>
    static int32_t ItemClass() {
        if constexpr (std::is_same_v<T, TOBPersistent>) {
            return _OBPersistent;
        } else {
            if (FindClassId(typeid(T)) < 0) T::InitMetadata();
            return FindClassId(typeid(T));
        }
    }

    int32_t FClassId;
    TFieldDefinition* FLastField = nullptr;
};

// Starts the registration of class C derived from Parent; the parent registers first.
template <class C, class Parent>
TClassRegistration<C> RegisterClass(int32_t& classVar, const char* className) {
    static_assert(std::is_base_of_v<Parent, C> && std::is_base_of_v<TOBPersistent, Parent>);
    if (classVar >= 0) return TClassRegistration<C>(-1);
    int32_t parentId = _OBPersistent;
    if constexpr (!std::is_same_v<Parent, TOBPersistent>) {
        Parent::InitMetadata();
        parentId = FindClassId(typeid(Parent));
    }
    TClassRef ref{typeid(C), {}};
    if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>)
        ref.NewInstance = [] { return static_cast<TOBPersistent*>(new C()); };
    // A cyclic reference may have registered us while the parent registered.
    if (classVar >= 0) return TClassRegistration<C>(-1);
    return TClassRegistration<C>(AddClassDefinition(classVar, className, parentId, std::move(ref)));
}

// Registers a class when the library loads: `static TAutoInitMetadata<TDoor> DoorMetadata;`
template <class C>
struct TAutoInitMetadata {
    TAutoInitMetadata() { C::InitMetadata(); }
};

} // namespace kord
