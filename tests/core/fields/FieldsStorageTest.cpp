/*
 * Tests how objects get their fields from shared definitions, and how both are stored and seen by
 * other clients. Fields holds the definitions and FieldGroups the groups made of them. An object
 * that joins a group gets its own field for each of the group's definitions, and that field's
 * parent is the definition. Changes made by one client are checked by loading the same objects in
 * another, and after a start Fields, FieldGroups and NameField mean the objects of the client
 * started last.
 */
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/fields/ModelObjectWithFields.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBFieldObjectName.h"
#include "core/fields/OBStringField.h"
#include "core/model/Root.h"

using namespace kord;
using namespace kord::test;

namespace {

class FieldsStorageTest : public RootStorageTest {
protected:
    // What a program does after connecting: the collections are looked up (or made) again.
    static void Start(TClient& client) { StartRoot(client); }

    // Cardholders stand in for any object with fields: a collection of them in the client's storage.
    static TModelSet* People(TClient& client) {
        // The collection is tied to the client's storage, so that objects created in it are stored
        // and other clients can load them by their id.
        TModelSet* people = nullptr;
        client.InTransaction([&] {
            people = TModelSet::Create<TModelSet>(nullptr, _ModelObjectWithFields, true);
            people->SetStorage(client.Storage);
        });
        return people;
    }

    // Finds this client's own copy of an object that belongs to another client; only the id is
    // taken from the given object. The result is null if the stored object is not a T.
    template <class T>
    static T* Load(TClient& client, const TOBPersistent* object) {
        return dynamic_cast<T*>(client.Storage->GetObject(object->GetObjectId()));
    }

    // Names come in field order, so comparing the lists checks the order as well as the contents.
    static std::vector<std::string> FieldNames(const TModelObjectWithFields& object) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < object.GetFields()->GetCount(); ++i)
            names.push_back(object.GetFields()->GetField(i)->GetName());
        return names;
    }
};

} // namespace

TEST_F(FieldsStorageTest, ANewDatabaseHasOneNameFieldAndAnObjectShowsAndChangesItsNameThroughIt) {
    TClient a(ConnectionString());
    Start(a);
    ASSERT_NE(Fields, nullptr);
    ASSERT_NE(FieldGroups, nullptr);
    ASSERT_EQ(Fields->GetCount(), 1);
    // NameField must be of the special type that passes reads and writes on to the object's name,
    // not an ordinary field.
    ASSERT_NE(dynamic_cast<TOBFieldObjectName*>(NameField), nullptr);
    EXPECT_EQ(NameField->GetName(), "Name");
    TModelSet* people = People(a);
    TModelObjectWithFields* smith = nullptr;
    a.InTransaction([&] { smith = TModelObject::Create<TModelObjectWithFields>(people, "Smith"); });
    ASSERT_EQ(FieldNames(*smith), std::vector<std::string>{"Name"});
    TOBField* name = smith->GetFields()->GetField(0);
    // The object's field and the definition are two objects: the field belongs to smith, and
    // NameField is its parent.
    EXPECT_EQ(name->GetParent(), NameField);
    EXPECT_EQ(name->GetAsString(), "Smith");
    EXPECT_EQ(name->GetOwnerObject(), smith);
    a.InTransaction([&] { name->SetAsString("Smith-Jones"); });
    EXPECT_EQ(smith->GetName(), "Smith-Jones");

    TClient b(ConnectionString());
    Start(b);
    Start(b);
    EXPECT_EQ(Fields->GetCount(), 1) << "a later start adds no second name field";
    auto* loaded = Load<TModelObjectWithFields>(b, smith);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "Smith-Jones");
    ASSERT_EQ(loaded->GetFields()->GetCount(), 1);
    EXPECT_EQ(loaded->GetFields()->GetField(0)->GetAsString(), "Smith-Jones");
    // The parent is client b's NameField, since the start of b moved the shared names to its own
    // objects.
    EXPECT_EQ(loaded->GetFields()->GetField(0)->GetParent(), NameField);
}

TEST_F(FieldsStorageTest, MovingBetweenGroupsKeepsSharedFieldsAndRemovingADefinitionFreesItInEveryMember) {
    TClient a(ConnectionString());
    Start(a);
    TModelSet* people = People(a);
    TOBStringField *badge = nullptr, *room = nullptr, *phone = nullptr;
    TOBFieldGroup *staff = nullptr, *visitors = nullptr;
    TModelObjectWithFields *smith = nullptr, *brown = nullptr;
    a.InTransaction([&] {
        badge = TModelObject::Create<TOBStringField>(Fields, "Badge");
        room = TModelObject::Create<TOBStringField>(Fields, "Room");
        phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
        // A value set on the definition is the starting value of the fields made from it: Smith
        // gets "555-0100" on joining Visitors.
        phone->SetAsString("555-0100");
        staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff");
        staff->GetFields()->Add(badge);
        staff->GetFields()->Add(room);
        visitors = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Visitors");
        // Room is in both groups, so it is the field whose value must survive the move from one to
        // the other.
        visitors->GetFields()->Add(room);
        visitors->GetFields()->Add(phone);
        smith = TModelObject::Create<TModelObjectWithFields>(people, "Smith");
        brown = TModelObject::Create<TModelObjectWithFields>(people, "Brown");
        smith->SetFieldGroup(staff);
        // Joining through the group's member set works the same way.
        staff->GetObjects()->Add(brown);
    });
    EXPECT_EQ(brown->GetFieldGroup(), staff);
    // Name comes first although it was not added to the group here.
    EXPECT_EQ(FieldNames(*smith), (std::vector<std::string>{"Name", "Badge", "Room"}));
    a.InTransaction([&] {
        smith->GetFields()->GetFieldByParent(room)->SetAsInteger(12);
        smith->GetFields()->GetFieldByParent(badge)->SetAsString("B-7");
    });
    EXPECT_EQ(smith->GetFields()->GetFieldByParent(room)->GetAsInteger(), 12);
    // The field holds text, so reading it as a number works for "12" but throws for "B-7".
    EXPECT_THROW(smith->GetFields()->GetFieldByParent(badge)->GetAsInteger(), std::exception);

    // One call does the whole move: Smith leaves the members of Staff, loses Badge, keeps Room
    // with its value and gains Phone.
    a.InTransaction([&] { smith->SetFieldGroup(visitors); });
    EXPECT_FALSE(staff->GetObjects()->IsContain(smith));
    EXPECT_TRUE(visitors->GetObjects()->IsContain(smith));
    EXPECT_EQ(FieldNames(*smith), (std::vector<std::string>{"Name", "Room", "Phone"}));
    EXPECT_EQ(smith->GetFields()->GetFieldByParent(room)->GetAsString(), "12")
        << "a shared field keeps its value";
    EXPECT_EQ(smith->GetFields()->GetFieldByParent(phone)->GetAsString(), "555-0100");

    TClient b(ConnectionString());
    Start(b);
    auto* loaded = Load<TModelObjectWithFields>(b, smith);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FieldNames(*loaded), (std::vector<std::string>{"Name", "Room", "Phone"}));
    ASSERT_NE(loaded->GetFieldGroup(), nullptr);
    EXPECT_EQ(loaded->GetFieldGroup()->GetName(), "Visitors");
    // Fields are found by their definition object, so client b must use its own copy of Room;
    // client a's pointer would not match.
    auto* loadedRoom = Load<TOBField>(b, room);
    EXPECT_EQ(loaded->GetFields()->GetFieldByParent(loadedRoom)->GetAsInteger(), 12);
    auto* loadedStaff = Load<TOBFieldGroup>(b, staff);
    ASSERT_EQ(loadedStaff->GetObjects()->GetCount(), 1);
    EXPECT_EQ(loadedStaff->GetObjects()->GetItemsAs<TModelObject>(0)->GetName(), "Brown");

    // The second client takes Room out of the Staff group and renames the Phone definition.
    auto* loadedBrown = Load<TModelObjectWithFields>(b, brown);
    b.InTransaction([&] {
        // Taking a definition out of a group removes the matching field from the group's members.
        // Brown loses Room, while Smith keeps it through Visitors.
        loadedStaff->GetFields()->Delete(loadedRoom);
        Load<TOBField>(b, phone)->SetName("Mobile");
    });
    EXPECT_EQ(FieldNames(*loadedBrown), (std::vector<std::string>{"Name", "Badge"}));
    EXPECT_NE(Fields->GetItemByName("Room"), nullptr) << "the definition itself stays";

    TClient c(ConnectionString());
    Start(c);
    // A third client, started after the change, shows that the removal was stored and not just
    // applied in client b's memory.
    EXPECT_EQ(FieldNames(*Load<TModelObjectWithFields>(c, brown)),
              (std::vector<std::string>{"Name", "Badge"}));
    EXPECT_EQ(FieldNames(*Load<TModelObjectWithFields>(c, smith)),
              (std::vector<std::string>{"Name", "Room", "Mobile"}))
        << "a field shows the current name of its definition when it is built";

    // Leaving every group takes all fields away.
    auto* cSmith = Load<TModelObjectWithFields>(c, smith);
    c.InTransaction([&] { cSmith->SetFieldGroup(nullptr); });
    // Even Name is gone, so an object without a group shows no fields at all.
    EXPECT_EQ(cSmith->GetFields()->GetCount(), 0);
    EXPECT_FALSE(Load<TOBFieldGroup>(c, visitors)->GetObjects()->IsContain(cSmith));
}
