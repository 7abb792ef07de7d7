/*
 * Tests the registry that describes persistent C++ classes at run time, from registration through
 * lookups to reading and writing members by field id. Three small classes register themselves
 * through InitMetadata, which fills the id variables below; the tests then use those ids as keys.
 * The registry is shared by the whole process and is not reset between tests, so the fixture
 * registers once and a test that alters a definition leaves it altered. Object ids, the
 * id-to-class map and the byte stream are tested without any registration.
 */
#include "core/database/base/OBException.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/ObjectIdToClassIdMap.h"

#include <gtest/gtest.h>

using namespace kord;

namespace {

// Class and field ids are -1 until registration assigns them, so a test that uses them needs the
// ClassRegistry fixture.
int32_t _RegThing = -1, _RegThing_Flag = -1, _RegThing_Byte = -1, _RegThing_Word = -1, _RegThing_Number = -1,
        _RegThing_Cardinal = -1, _RegThing_Amount = -1, _RegThing_When = -1, _RegThing_Name = -1,
        _RegThing_Note = -1, _RegThing_PeerId = -1, _RegThing_Peer = -1, _RegThing_Items = -1,
        _RegThing_Ids = -1, _RegThing_Names = -1, _RegThing_Words = -1;
int32_t _RegChild = -1, _RegChild_Extra = -1;
int32_t _RegPeer = -1, _RegPeer_Back = -1;

class TRegPeer;

class TRegThing : public TOBPersistent {
public:
    static void InitMetadata();
    TRegThing() { BindClass(); }

    bool FFlag = false;
    uint8_t FByte = 0;
    uint16_t FWord = 0;
    int32_t FNumber = 0;
    uint32_t FCardinal = 0;
    double FAmount = 0;
    double FWhen = 0;
    std::string FName;
    std::string FNote;
    TObjectId FPeerId;
    TRegPeer* FPeer = nullptr;
    std::vector<TOBPersistent*> FItems;
    TObjectIdDynArray FIds;
    TStringDynArray FNames;
    std::vector<uint16_t> FWords;

protected:
    // Tag for derived classes: the constructor that takes it leaves out BindClass. TRegChild thus
    // binds once, in its own constructor.
    struct TNoBind {};
    explicit TRegThing(TNoBind) {}
};

class TRegChild : public TRegThing {
public:
    static void InitMetadata() {
        RegisterClass<TRegChild, TRegThing>(_RegChild, "TRegChild")
            .Integer(_RegChild_Extra, &TRegChild::FExtra, "FExtra");
    }
    TRegChild() : TRegThing(TNoBind{}) { BindClass(); }
    int32_t FExtra = 0;
};

// References back to TRegThing: the two classes register each other's item classes.
class TRegPeer : public TOBPersistent {
public:
    // Registration runs in a circle here: TRegThing refers to TRegPeer, and FBack leads back to
    // TRegThing while that class may still be registering. It ends only because registering a
    // class again changes nothing.
    static void InitMetadata() {
        RegisterClass<TRegPeer, TOBPersistent>(_RegPeer, "TRegPeer")
            .Object(_RegPeer_Back, &TRegPeer::FBack, "FBack");
    }
    TRegPeer() { BindClass(); }
    TRegThing* FBack = nullptr;
};

// Defined after TRegPeer, which the class above knows only by its forward declaration. The order
// of the calls is the field order the enumerator test expects. Indexed applies to the field just
// before it, FNumber, and ComplexIndex comes last because it uses ids that earlier calls in the
// chain assign.
void TRegThing::InitMetadata() {
    RegisterClass<TRegThing, TOBPersistent>(_RegThing, "TRegThing")
        .Boolean(_RegThing_Flag, &TRegThing::FFlag, "FFlag")
        .Byte(_RegThing_Byte, &TRegThing::FByte, "FByte")
        .Word(_RegThing_Word, &TRegThing::FWord, "FWord")
        .Integer(_RegThing_Number, &TRegThing::FNumber, "FNumber")
        .Indexed()
        .Cardinal(_RegThing_Cardinal, &TRegThing::FCardinal, "FCardinal")
        .Double(_RegThing_Amount, &TRegThing::FAmount, "FAmount")
        .DateTime(_RegThing_When, &TRegThing::FWhen, "FWhen")
        .String(_RegThing_Name, &TRegThing::FName, "FName")
        .Text(_RegThing_Note, &TRegThing::FNote, "FNote")
        .ObjectId<TRegPeer>(_RegThing_PeerId, &TRegThing::FPeerId, "FPeerId")
        .Object(_RegThing_Peer, &TRegThing::FPeer, "FPeer")
        .ObjectArray(_RegThing_Items, &TRegThing::FItems, "FItems")
        .ObjectIdArray(_RegThing_Ids, &TRegThing::FIds, "FIds")
        .StringArray(_RegThing_Names, &TRegThing::FNames, "FNames")
        .SimpleArray(_RegThing_Words, &TRegThing::FWords, "FWords")
        .ComplexIndex(_RegThing_Number, _RegThing_Name);
}

class ClassRegistry : public ::testing::Test {
protected:
    // Registering the most derived class is enough: its parent TRegThing is registered on the way,
    // and TRegPeer through the fields that refer to it.
    static void SetUpTestSuite() { TRegChild::InitMetadata(); }
};

} // namespace

// An id holds its number in the low 32 bits of Value and the second part in the high 32.
// CompareObjectIds goes by the number first, so (6, 0) is above (5, 9), although the Value of (5,
// 9) is the larger one.
TEST(ObjectId, OrderAndTextForm) {
    struct Case {
        TObjectId a, b;
        int sign;
    } cases[] = {
        {TObjectId::Make(5, 1), TObjectId::Make(5, 2), -1},
        {TObjectId::Make(6, 0), TObjectId::Make(5, 9), 1},
        {TObjectId::Make(7, 7), TObjectId::Make(7, 7), 0},
        // More than 2^31 apart: a wrapped difference would answer the wrong sign.
        {TObjectId::Make(0x80000005u, 0), TObjectId::Make(1, 0), 1},
        {TObjectId::Make(1, 0), TObjectId::Make(0xFFFFFFFFu, 0), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareObjectIds(c.a, c.b), c.sign) << ObjectIdToStr(c.a) << " vs " << ObjectIdToStr(c.b);
        // Swapping the arguments must turn the sign; for the equal pair it stays 0.
        EXPECT_EQ(CompareObjectIds(c.b, c.a), -c.sign);
    }
    EXPECT_EQ(ObjectIdToStr(TObjectId::Make(57, 0)), "(57, 0)");
    // The number is printed unsigned: the same 32 bits read as signed would give -1.
    EXPECT_EQ(ObjectIdToStr(TObjectId::Make(4294967295u, 3)), "(4294967295, 3)");
    EXPECT_EQ(TObjectId::Make(57, 0).Value, 57);
    // (1, 2) becomes 2 * 4294967296 + 1 = 8589934593.
    EXPECT_EQ(TObjectId::Make(1, 2).Value, (int64_t(2) << 32) | 1);
    EXPECT_TRUE(TObjectId(-1).IsTemporary());
    EXPECT_TRUE(EmptyObjectId.IsEmpty());
}

// The prefix letter is dropped only if it is there and something remains after it, so "T" and "F"
// stay whole. In composite types an object id counts as a simple value, alone or in an array.
TEST(ClassDefinitions, ShortNamesAndCompositeTypes) {
    EXPECT_EQ(GetShortClassName("TDoor"), "Door");
    EXPECT_EQ(GetShortClassName("Door"), "Door");
    EXPECT_EQ(GetShortClassName("T"), "T");
    EXPECT_EQ(GetShortFieldName("FName"), "Name");
    EXPECT_EQ(GetShortFieldName("F"), "F");
    EXPECT_EQ(GetShortFieldName("Name"), "Name");
    EXPECT_EQ(ConvertToCompositeFieldType(ctSingle, ftSimple), fstSingleSimple);
    EXPECT_EQ(ConvertToCompositeFieldType(ctSingle, ftObjectId), fstSingleSimple);
    EXPECT_EQ(ConvertToCompositeFieldType(ctSingle, ftObject), fstSingleObject);
    EXPECT_EQ(ConvertToCompositeFieldType(ctArray, ftObjectId), fstArraySimple);
    EXPECT_EQ(ConvertToCompositeFieldType(ctArray, ftObject), fstArrayObject);
    EXPECT_EQ(ConvertToCompositeFieldType(ctArray, ftString), fstArrayString);
}

TEST_F(ClassRegistry, RecordsParentsFirstAndSecondRegistrationChangesNothing) {
    ASSERT_GE(_RegThing, 0);
    EXPECT_LT(_RegThing, _RegChild);
    EXPECT_GE(_RegPeer, 0);
    // The highest ids are taken before registering again; if a repeated InitMetadata added a class
    // or a field, they would grow.
    const auto highClass = HighClassId();
    const auto highField = HighFieldId();
    TRegChild::InitMetadata();
    TRegThing::InitMetadata();
    EXPECT_EQ(HighClassId(), highClass);
    EXPECT_EQ(HighFieldId(), highField);

    const TClassDefinition* thing = GetClassDefPtr(_RegThing);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->ClassName, "TRegThing");
    // A class directly below TOBPersistent records no parent id, yet ClassInheritsFrom still
    // counts TOBPersistent among its ancestors, as the lookup test checks.
    EXPECT_EQ(thing->ParentClassId, NoParentId);
    EXPECT_EQ(GetClassDefPtr(_RegChild)->ParentClassId, _RegThing);
    // Only the class's own fields are counted; FExtra belongs to TRegChild and the object id to
    // TOBPersistent.
    EXPECT_EQ(thing->Fields.size(), 15u);
    ASSERT_EQ(thing->ComplexIndexes.size(), 1u);
    EXPECT_EQ(thing->ComplexIndexes[0].Fields, (TFieldIdArray{_RegThing_Number, _RegThing_Name}));
    // An id just past the highest, or a negative one, gives a null pointer, not an error.
    EXPECT_EQ(GetClassDefPtr(HighClassId() + 1), nullptr);
    EXPECT_EQ(GetClassDefPtr(-1), nullptr);

    // Size is that of one item, also for arrays: 8 for FIds, 2 for FWords. Strings and object
    // references are recorded as 4 bytes, whatever the C++ member takes. Arrays of objects, ids
    // and strings are complex fields, but an array of plain numbers such as FWords is not.
    struct Case {
        int32_t field;
        TContainerType container;
        TFieldType type;
        TFieldTypeEx typeEx;
        int32_t size;
        bool complex;
    } cases[] = {
        {_RegThing_Flag, ctSingle, ftSimple, fteBool, 1, false},
        {_RegThing_Byte, ctSingle, ftSimple, fteByte, 1, false},
        {_RegThing_Word, ctSingle, ftSimple, fteWord, 2, false},
        {_RegThing_Number, ctSingle, ftSimple, fteInteger, 4, false},
        {_RegThing_Cardinal, ctSingle, ftSimple, fteCardinal, 4, false},
        {_RegThing_Amount, ctSingle, ftSimple, fteDouble, 8, false},
        {_RegThing_When, ctSingle, ftSimple, fteDateTime, 8, false},
        {_RegThing_Name, ctSingle, ftString, fteString, 4, false},
        {_RegThing_Note, ctSingle, ftString, fteText, 4, false},
        {_RegThing_PeerId, ctSingle, ftObjectId, fteObjectId, 8, false},
        {_RegThing_Peer, ctSingle, ftObject, fteObject, 4, false},
        {_RegThing_Items, ctArray, ftObject, fteObject, 4, true},
        {_RegThing_Ids, ctArray, ftObjectId, fteObjectId, 8, true},
        {_RegThing_Names, ctArray, ftString, fteString, 4, true},
        {_RegThing_Words, ctArray, ftSimple, fteWord, 2, false},
    };
    for (const auto& c : cases) {
        const TFieldDefinition* f = GetFieldDefPtr(c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->OwnerClassId, _RegThing) << f->Name;
        EXPECT_EQ(f->ContainerType, c.container) << f->Name;
        EXPECT_EQ(f->FieldType, c.type) << f->Name;
        EXPECT_EQ(f->FieldTypeEx, c.typeEx) << f->Name;
        EXPECT_EQ(f->Size, c.size) << f->Name;
        EXPECT_EQ(IsComplexField(c.field), c.complex) << f->Name;
        // No call in the registration chain chooses a reference destructor, so this is the
        // default, and fields that hold no reference carry it too.
        EXPECT_EQ(f->ReferenceDestructor, rdtRestrict);
    }
    EXPECT_TRUE(GetFieldDefPtr(_RegThing_Number)->Indexed);
    EXPECT_FALSE(GetFieldDefPtr(_RegThing_Word)->Indexed);
    // The item class comes from the member's pointer type for FPeer and from the template argument
    // for FPeerId, since a bare id has no class. FItems holds TOBPersistent pointers, so its items
    // may be of any persistent class.
    EXPECT_EQ(GetFieldDefPtr(_RegThing_Peer)->ItemClassId, _RegPeer);
    EXPECT_EQ(GetFieldDefPtr(_RegThing_PeerId)->ItemClassId, _RegPeer);
    EXPECT_EQ(GetFieldDefPtr(_RegPeer_Back)->ItemClassId, _RegThing);
    EXPECT_EQ(GetFieldDefPtr(_RegThing_Items)->ItemClassId, _OBPersistent);
}

TEST_F(ClassRegistry, LookupsAndTheirErrors) {
    EXPECT_EQ(GetItemClassIndex(typeid(TRegChild)), _RegChild);
    try {
        GetItemClassIndex(typeid(int));
        FAIL();
    } catch (const TOBException& e) {
        EXPECT_EQ(e.Code(), ecInvalidItemClass);
        EXPECT_STREQ(e.what(), "Invalid item class");
    }
    EXPECT_EQ(ClassIdOf<TOBPersistent>(), -1);
    EXPECT_TRUE(ClassInheritsFrom(_RegChild, _RegThing));
    EXPECT_TRUE(ClassInheritsFrom(_RegChild, _OBPersistent));
    EXPECT_FALSE(ClassInheritsFrom(_RegThing, _RegChild));
    EXPECT_FALSE(ClassInheritsFrom(_RegPeer, _RegThing));

    EXPECT_EQ(GetTypeId(-1), -1);
    // This writes into the shared definition, and the value remains for tests that run later in
    // the process. The number has to differ from the type ids of other classes for the lookup back
    // to find TRegChild.
    GetClassDefPtr(_RegChild)->TypeId = 4242;
    EXPECT_EQ(ConvertTypeIdToClassId(4242), _RegChild);
    EXPECT_EQ(GetTypeId(_RegChild), 4242);
    try {
        ConvertTypeIdToClassId(999999);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Type 999999 is not found");
    }

    // The two directions answer differently when nothing is found: 0 for a column id, -1 for a
    // field id.
    EXPECT_EQ(GetColumnId(-1), 0);
    EXPECT_EQ(GetFieldId(987654), -1);
    GetFieldDefPtr(_RegChild_Extra)->ColumnId = 777;
    EXPECT_EQ(GetFieldId(777), _RegChild_Extra);
    EXPECT_EQ(GetColumnId(_RegChild_Extra), 777);
}

TEST_F(ClassRegistry, EveryFieldKindReadAndWrittenById) {
    TRegChild child;
    TRegPeer peer;
    EXPECT_EQ(child.GetClassId(), _RegChild);
    // Integer fields of every width travel as int64_t. The values 200, 65000 and 4000000000 lie
    // above the signed range of their 1, 2 and 4 bytes, so a sign mistake on the way would show as
    // a negative number.
    const std::vector<std::pair<int32_t, TFieldValue>> values = {
        {_RegThing_Flag, true},
        {_RegThing_Byte, int64_t(200)},
        {_RegThing_Word, int64_t(65000)},
        {_RegThing_Number, int64_t(-123456)},
        {_RegThing_Cardinal, int64_t(4000000000)},
        {_RegThing_Amount, 2.5},
        {_RegThing_When, 45000.125},
        {_RegThing_Name, std::string("Main entrance")},
        {_RegThing_Note, std::string("ü long text")},
        {_RegThing_PeerId, TObjectId::Make(9, 1)},
        {_RegThing_Peer, static_cast<TOBPersistent*>(&peer)},
        {_RegThing_Items, TObjectDynArray{&peer, nullptr, &child}},
        {_RegThing_Ids, TObjectIdDynArray{TObjectId::Make(1, 0), TObjectId(-3)}},
        {_RegThing_Names, TStringDynArray{"a", "", "c"}},
        {_RegThing_Words, TByteArray{1, 0, 0xFF, 0xFF}},
        {_RegChild_Extra, int64_t(42)},
    };
    for (const auto& [field, value] : values) {
        SetFieldValue(child, field, value);
        // The comparison covers the kind of value as well as its content, so a number that came
        // back as a double would fail.
        EXPECT_EQ(GetFieldValue(child, field), value) << GetFieldDefPtr(field)->Name;
    }
    // An array of plain numbers is passed as raw bytes, low byte first: 1, 0 is the word 1 and FF,
    // FF is 0xFFFF.
    EXPECT_EQ(child.FWords, (std::vector<uint16_t>{1, 0xFFFF}));
    EXPECT_EQ(child.FPeer, &peer);
    EXPECT_EQ(std::get<TObjectId>(GetFieldValue(child, _OBPersistent_ObjectId)), child.GetObjectId());

    struct Bad {
        TOBPersistent& object;
        int32_t field;
        TFieldValue value;
    } bad[] = {
        {child, _RegThing_Flag, int64_t(1)},                          // wrong kind
        {child, _RegThing_Peer, static_cast<TOBPersistent*>(&child)}, // object of another class
        {child, _RegThing_Words, TByteArray{1, 2, 3}},                // not whole elements
        {peer, _RegThing_Flag, true},                                 // field of another class
        {child, HighFieldId() + 1, true},                             // no such field
    };
    // Every mismatch must end in the same error code, whether the value, the object or the field
    // id is at fault.
    for (auto& b : bad) {
        try {
            SetFieldValue(b.object, b.field, b.value);
            ADD_FAILURE() << "field " << b.field;
        } catch (const TOBException& e) {
            EXPECT_EQ(e.Code(), ecInvalidFieldSpecified);
        }
    }
}

// A reference field takes objects of several classes in turn, each as itself, and refuses one of
// another class whatever came before it.
TEST_F(ClassRegistry, ReferenceFieldTakesObjectsOfSeveralClassesInTurn) {
    // The persistent part after another base: its address is not the object's.
    struct TSide {
        virtual ~TSide() = default;
        int64_t FSide = 7;
    };
    // Has no registration of its own and never binds a class; the field must take it because it
    // derives from TRegThing.
    class TMixed : public TSide, public TRegThing {
    public:
        TMixed() : TRegThing(TNoBind{}) {}
    };
    TRegThing thing;
    TRegChild child, otherChild;
    TMixed mixed;
    TRegPeer peer, otherPeer;
    // Each turn pairs an object with the pointer FBack should then hold. An object with a null
    // expectation must be refused, while null with null clears the reference. The order matters:
    // the refused class follows accepted ones and the other way round, so an answer carried over
    // from the turn before would fail.
    const std::vector<std::pair<TOBPersistent*, TRegThing*>> turns = {
        {&child, &child},      {&mixed, &mixed},   {&otherPeer, nullptr},
        {&mixed, &mixed},      {&thing, &thing},   {&otherChild, &otherChild},
        {&otherPeer, nullptr}, {nullptr, nullptr}, {&child, &child},
    };
    for (size_t i = 0; i < turns.size(); ++i) {
        const auto [object, expected] = turns[i];
        if (object && !expected) {
            EXPECT_THROW(SetFieldValue(peer, _RegPeer_Back, object), TOBException) << i;
            continue;
        }
        SetFieldValue(peer, _RegPeer_Back, object);
        EXPECT_EQ(peer.FBack, expected) << i;
        // Reading gives back the very TOBPersistent pointer that was set, also for TMixed, where
        // that part does not start at the object's own address.
        EXPECT_EQ(std::get<TOBPersistent*>(GetFieldValue(peer, _RegPeer_Back)), object) << i;
    }
}

TEST_F(ClassRegistry, EnumeratorsWalkClassesAndFieldsInOrder) {
    std::vector<std::string> names;
    TFieldDefinitionEnumerator all(_RegChild, fcfSimple | fcfComplex);
    // A new enumerator stands before the first field, so MoveNext must come before GetCurrent;
    // after the last field GetCurrent throws again.
    EXPECT_THROW(all.GetCurrent(), Exception);
    while (all.MoveNext())
        names.push_back(all.GetCurrent().Name);
    // One field of TRegChild and the fifteen of TRegThing; the object id of TOBPersistent is not
    // listed.
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "FExtra"); // own fields first, then the parent's in registration order
    EXPECT_EQ(names[1], "FFlag");
    EXPECT_EQ(names.back(), "FWords");
    try {
        all.GetCurrent();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No fields to execute request: all fields has been enumerated");
    }

    names.clear();
    TFieldDefinitionEnumerator complex(_RegChild, fcfComplex);
    while (complex.MoveNext())
        names.push_back(complex.GetCurrent().Name);
    // FWords is missing although it is an array, because its items are plain numbers.
    EXPECT_EQ(names, (std::vector<std::string>{"FItems", "FIds", "FNames"}));

    std::vector<int32_t> classes;
    TInheritedClassesEnumerator inherited(_RegThing, false);
    try {
        inherited.GetCurrentClassId();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Enumerate inherited classes error: position is not initialized");
    }
    while (inherited.MoveNext())
        classes.push_back(inherited.GetCurrentClassId());
    EXPECT_EQ(classes, (std::vector<int32_t>{_RegThing, _RegChild}));
    EXPECT_THROW(inherited.GetCurrentClassId(), Exception);
    // With true the starting class itself is left out, so only TRegChild remains.
    TInheritedClassesEnumerator exclusive(_RegThing, true);
    ASSERT_TRUE(exclusive.MoveNext());
    EXPECT_EQ(exclusive.GetCurrentClassId(), _RegChild);
    EXPECT_FALSE(exclusive.MoveNext());
}

// The map sorts by the signed Value, not as CompareObjectIds does: -7, then 5 for (5, 0), then
// 4294967297 for (1, 1). CompareObjectIds would put (1, 1) before (5, 0).
TEST(ObjectIdToClassIdMap, OrdersBySignedValueAndGroupsByClass) {
    TObjectIdToClassIdMap map;
    map.AddItem(TObjectId::Make(5, 0), 2);
    map.AddItem(TObjectId(-7), 3);
    map.AddItem(TObjectId::Make(1, 1), 2);
    map.AddItem(TObjectId::Make(5, 0), 4); // rebinds
    // Four additions leave three entries, since the second one for (5, 0) replaces its class 2 by
    // 4. That is why GetByClassId(2) later finds (1, 1) alone.
    ASSERT_EQ(map.GetCount(), 3);
    EXPECT_EQ(map.GetObjectId(0), TObjectId(-7));
    EXPECT_EQ(map.GetObjectId(1), TObjectId::Make(5, 0));
    EXPECT_EQ(map.GetClassId(1), 4);
    EXPECT_EQ(map.IndexOf(TObjectId::Make(1, 1)), 2);
    EXPECT_EQ(map.IndexOf(TObjectId::Make(2, 0)), -1);
    EXPECT_TRUE(map.HasClassId(3));
    EXPECT_FALSE(map.HasClassId(9));
    EXPECT_EQ(map.GetByClassId(2), TObjectIdDynArray{TObjectId::Make(1, 1)});
}

#include "core/database/objects/OBByteStream.h"

TEST(OBByteStream, IdsTravelAsTheirEightBytes) {
    TOBByteStream stream;
    const TObjectId ids[] = {TObjectId::Make(57, 0), TObjectId::Make(4294967295u, 3), TObjectId(-2),
                             EmptyObjectId};
    for (TObjectId id : ids)
        stream.Put(id);
    stream.Put(std::string("tail"));
    // Four ids of 8 bytes, then the string as a 4-byte length and its 4 characters: 40 bytes.
    EXPECT_EQ(stream.GetSize(), 4 * 8 + 4 + 4u);
    unsigned char raw[8];
    stream.SetPosition(0);
    stream.GetData(raw, 8);
    EXPECT_EQ(raw[0], 57); // the number, little-endian, first
    // Byte 4 begins the second part of the id, which is 0 in (57, 0).
    EXPECT_EQ(raw[4], 0);

    TOBByteStreamMapped mapped(stream.GetBytes().data(), stream.GetSize());
    for (TObjectId expected : ids) {
        TObjectId id;
        mapped.Get(id);
        EXPECT_EQ(id, expected);
    }
    std::string tail;
    mapped.Get(tail);
    EXPECT_EQ(tail, "tail");
    TObjectId beyond;
    // Everything has been read by now, so asking for 8 more bytes must throw instead of returning
    // a partial id.
    EXPECT_THROW(mapped.Get(beyond), EByteStreamError);
}
