// Event, card and cardholder rows over a stored site: a door with entry and exit readers whose logical
// entrance a camera shows, an employee of a department with a card and two user fields, a visitor with
// a card, and events with and without device and place.
#include "../reports/EventModelFixture.h"
#include "DescriptorDump.h"

#include "core/access/AccessPoint.h"
#include "core/descriptors/CardDescriptor.h"
#include "core/descriptors/CardHolderDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/events/HardwareEvent.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"
#include "core/video/Dvr.h"
#include "core/video/VideoReaction.h"
#include "core/video/Videocamera.h"
#include "rtl/StringUtils.h"

#include <fstream>
#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

// The site is built once per test on top of EventModelTest, and the expected texts below are taken
// from it. Anna and Vera differ on purpose: she has a department, a field group, a PIN and two
// rooms, while Vera has an expiry, a destination person and one room. Changing a name or value
// here changes expectations in several tests.
class RowDescriptorTest : public EventModelTest {
protected:
    void SetUp() override {
        EventModelTest::SetUp();
        // A skip or a fatal failure in the base SetUp leaves just that function, so control comes
        // back here. Without this check the transaction would run on a client that may not have
        // been set up.
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            Door = AddTwoSidedDoor("Main door");
            TDvr* dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
            auto* reaction = TModelObject::Create<TVideoReaction>(VideoReactions, "Way in");
            // The camera is tied to the entrance and not to the exit. That is why the first event
            // row below expects "+" in its eleventh column and the other two a blank.
            reaction->SetTarget(Door->GetEntrance());
            reaction->SetVideocamera(TVideocamera::Create(Devices, "Main door camera", dvr));

            Phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
            Post = TModelObject::Create<TOBStringField>(Fields, "Post");
            auto* staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff");
            staff->GetFields()->Add(Phone);
            staff->GetFields()->Add(Post);

            Department = TCardHolder::Create<TPersonGroup>(Personnel, "Security staff", nullptr);
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", Department);
            // The group comes before the values: GetFieldByParent is dereferenced unchecked in the
            // next lines, so Anna must already have a value for Phone and for Post.
            Anna->SetFieldGroup(staff);
            Anna->GetFields()->GetFieldByParent(Phone)->SetAsString("+4930123456");
            Anna->GetFields()->GetFieldByParent(Post)->SetAsString("Guard");
            Anna->SetIndividualOwningRooms(true);
            // Two rooms show how a list becomes one text: the rows expect "Server
            // room\r\nArchive", in the order the rooms are added here.
            Anna->GetOwningRooms()->Add(TModelObject::Create<TRoom>(Rooms, "Server room"));
            Anna->GetOwningRooms()->Add(TModelObject::Create<TRoom>(Rooms, "Archive"));
            AnnasCard = TCard::Create(Cards, "Tessornet_01 card 1", "0000012345");
            AnnasCard->SetCardHolder(Anna);
            AnnasCard->SetCardType(ctEnabled);
            AnnasCard->SetPIN("4711");
            AnnasCard->SetDisalarm(true);
            AnnasCard->SetSecurity(true);

            Vera = TCardHolder::Create<TVisitor>(Personnel, "Vera Gast", nullptr);
            // The fraction is the time of day: 0.75 of a day is 18:00. The cardholder row shows
            // "05.03.26 18:00:00", the card row just "05.03.26".
            Vera->SetExpires(EncodeDate(2026, 3, 5) + 0.75);
            Vera->SetDestinationPerson(Anna);
            Vera->GetOwningRooms()->Add(TModelObject::Create<TRoom>(Rooms, "Lobby"));
            VerasCard = TCard::Create(Cards, "Tessornet_01 card 2", "0000054321");
            // This card gets neither a type nor a PIN, so its row shows the defaults: status
            // "Disabled" and an empty PIN text.
            VerasCard->SetCardHolder(Vera);
        });
    }

    // A row of the test's storage, outside DataDescriptors.
    template <class T>
    T* MakeRow(const std::string& name) {
        T* row = nullptr;
        Client->InTransaction([&] {
            auto* set = TDataDescriptorSet::Create(nullptr);
            // The set stands alone, without a parent, so the storage has to be given to it by hand
            // before the row is created in it.
            set->SetStorage(Client->Storage);
            row = TDataDescriptor::Create<T>(set, name, nullptr);
        });
        return row;
    }

    TPhysicalDoor* Door = nullptr;
    TOBField *Phone = nullptr, *Post = nullptr;
    TPersonGroup* Department = nullptr;
    TCardHolder* Anna = nullptr;
    TVisitor* Vera = nullptr;
    TCard *AnnasCard = nullptr, *VerasCard = nullptr;
};

// The decimal form of an id, as the event row's id column shows it. The client process takes ids
// as arguments in the same form.
std::string IdText(const TOBPersistent* object) {
    return std::to_string(object->GetObjectId().Value);
}

// Each event is bound by id, and its texts, its use count and the id read back are checked. A
// second process then has to produce the same texts from the database alone.
TEST_F(RowDescriptorTest, AnEventRowShowsEveryColumnOfItsEvent) {
    // Half a day is noon, and 1 / 24.0 adds an hour, so the three events read 12:00:00, 13:00:00
    // and 14:00:00.
    const double t0 = EncodeDate(2026, 3, 2) + 0.5;
    THardwareEvent *atEntrance = nullptr, *atExit = nullptr, *bare = nullptr;
    Client->InTransaction([&] {
        // The event carries the card's code, not the card. The row must get from "0000012345" to
        // the card's name and on to Anna.
        atEntrance = THardwareEvent::Create(Client->Storage, t0, Controller, 8, "0000012345", 0);
        atExit = THardwareEvent::Create(Client->Storage, t0 + 1 / 24.0, Controller, 9, "0000054321", 0);
        bare = THardwareEvent::Create(Client->Storage, t0 + 2 / 24.0, nullptr, 8, "", 0);
    });
    // The guards keep the events in use until the test ends. The use counts compared below are
    // therefore taken relative to a starting value and not to zero.
    TOBUseGuard useEntrance(atEntrance), useExit(atExit), useBare(bare);
    // The expected place texts are the names of these two readers. If an event resolved to another
    // sender, the comparisons below would fail for a misleading reason, so the test stops here.
    ASSERT_EQ(atEntrance->GetSender(), Door->GetPhysicalEntrance());
    ASSERT_EQ(atExit->GetSender(), Door->GetPhysicalExit());
    ASSERT_EQ(bare->GetSender(), nullptr);
    const std::string entrance = Door->GetPhysicalEntrance()->GetName(),
                      exit = Door->GetPhysicalExit()->GetName();

    auto* row = MakeRow<THardwareEventDescriptor>("Events");
    const std::vector<std::string>& columns = EventRowColumns;
    struct TCase {
        const char* What;
        THardwareEvent* Event;
        // One text per entry of EventRowColumns, in that order. An employee fills the sixth and
        // twelfth column, a visitor the ninth and thirteenth, and the other pair stays empty.
        std::vector<std::string> Texts;
    } cases[] = {
        {"an employee at the reader of the door's entrance, which the camera shows",
         atEntrance,
         {"Entry granted", "02.03.26 12:00:00", "Tessornet_01", "Tessornet_01 card 1", "0000012345",
          "Anna Berg", entrance, "", "", IdText(atEntrance), "+", "Employee", ""}},
        {"a visitor at the exit reader, which no camera shows",
         atExit,
         {"Exit granted", "02.03.26 13:00:00", "Tessornet_01", "Tessornet_01 card 2", "0000054321", "", exit,
          "", "Vera Gast", IdText(atExit), " ", "", "Visitor"}},
        {"an event without device, place or card",
         bare,
         {"Entry granted", "02.03.26 14:00:00", "", "", "", "", "", "", "", IdText(bare), " ", "", ""}},
    };
    // Held to the end of the test, since the rows read objects of the storage whenever a text is
    // asked for.
    std::lock_guard lock(*Client->Storage);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // By id, as a stored row binds it again.
        const TObjectId id = c.Event->GetObjectId();
        // Taken before Bind, because binding adds one use and Unbind must give exactly that one
        // back. A row that kept its use would hold the event after it had moved on.
        const int32_t uses = c.Event->GetUseCount();
        row->Bind(&id, sizeof id);
        EXPECT_EQ(ColumnTexts(*row, columns), c.Texts);
        EXPECT_EQ(c.Event->GetUseCount(), uses + 1) << "the bound event is held";
        TObjectId data;
        row->GetData(&data, sizeof data);
        EXPECT_EQ(data, id);
        row->Unbind();
        EXPECT_EQ(c.Event->GetUseCount(), uses);
    }

    // An id the storage does not know: every text empty, nothing raised.
    row->BindEvent(atEntrance);
    // The row is still bound to atEntrance at this point, so empty texts also prove that a failed
    // lookup clears the previous event. The offset of 100000 takes the number far past the few
    // events created here.
    const TObjectId unknown = TObjectId::Make(atExit->GetObjectId().Number() + 100000, 0);
    EXPECT_NO_THROW(row->Bind(&unknown, sizeof unknown));
    EXPECT_EQ(ColumnTexts(*row, columns), std::vector<std::string>(columns.size()));
    TObjectId data;
    row->GetData(&data, sizeof data);
    // The row does not hand back the id it was given: after a failed lookup its datum is the empty
    // id.
    EXPECT_EQ(data, EmptyObjectId);

    // A workstation that never loaded the events reads the same rows from the database.
    const auto file =
        std::filesystem::temp_directory_path() / ("kord-events-" + std::to_string(getpid()) + ".txt");
    // The arguments are positional: database, login, command, output file, then one id per row.
    // The process id in the file name keeps test runs going on at the same time apart.
    std::vector<std::string> arguments = {OwnDatabase(), "tester", "secret", "event", file.string()};
    std::vector<std::string> expected;
    for (const TCase& c : cases) {
        arguments.push_back(std::to_string(c.Event->GetObjectId().Value));
        // Ids and expected lines grow in step, since the client writes one line per id with the
        // texts joined by "|".
        expected.push_back(StrJoin(c.Texts, "|"));
    }
    arguments.push_back(std::to_string(unknown.Value));
    // Empty texts still have separators between them: 13 columns give a line of 12 bars.
    expected.push_back(std::string(columns.size() - 1, '|'));
    ASSERT_TRUE(ClientProcessSucceeded(StartTestProgram("kord_descriptor_client", arguments)));
    std::ifstream in(file);
    std::vector<std::string> elsewhere;
    for (std::string line; std::getline(in, line);)
        elsewhere.push_back(line);
    std::filesystem::remove(file);
    EXPECT_EQ(elsewhere, expected);
}

// FillFieldCodes replaces each bracketed column path with that column's text in the bound row. A
// path that names no column stays in the text as it was written, as "[No such]" shows below.
TEST_F(RowDescriptorTest, NotificationTextsNameColumnsOfTheSharedRowAndFillFromABoundOne) {
    const THardwareEventDescriptor& shared = THardwareEventDescriptor::GetInstance();
    // A full name joins the names from the row's child downwards with dots and leaves out the row
    // itself. These are the paths a template writes in brackets.
    EXPECT_EQ(shared.GetChild(heiCard)->GetChild(cdCode)->GetFullName(), "Card.Code");
    EXPECT_EQ(shared.GetChild(heiCardHolder)->GetChild(chdFirstCard)->GetChild(cdCode)->GetFullName(),
              "Card holder.Card.Code");
    EXPECT_NE(shared.GetChildByName("Card holder.Phone"), nullptr) << "the user fields are columns";

    THardwareEvent* event = nullptr;
    Client->InTransaction([&] {
        event = THardwareEvent::Create(Client->Storage, EncodeDate(2026, 3, 2) + 0.5, Controller, 8,
                                       "0000012345", 0);
    });
    TOBUseGuard use(event);
    auto* row = MakeRow<THardwareEventDescriptor>("Notification");
    std::lock_guard lock(*Client->Storage);
    row->Prepare();
    row->BindEvent(event);
    const std::string place = Door->GetPhysicalEntrance()->GetName();
    // The text ends in " / " because the last code of the default template is empty for an
    // employee's event. Empty columns leave their separators in place.
    EXPECT_EQ(FillFieldCodes(TNotificationTemplate::DefaultText(), *row),
              "02.03.26 12:00:00 / Entry granted / Tessornet_01 / " + place + " / Anna Berg / ");
    // A stored template that names the card as one column shows the card's name; the PIN only its mask.
    EXPECT_EQ(
        FillFieldCodes("[Card] [Card.PIN] [Card holder.Phone] [Card holder.Room owner] [No such]", *row),
        "Tessornet_01 card 1 ******** +4930123456 Server room\r\nArchive [No such]");
    // Nor through the cardholder's own card.
    EXPECT_EQ(FillFieldCodes("PIN [Card holder.Card.PIN]", *row), "PIN ********");
}

// Four cards cover the status, expiry, holder and PIN columns. The PIN itself must not come out by
// any of the ways tried here: text, datum or filter.
TEST_F(RowDescriptorTest, CardRowsShowTheCardsStateAndNeverItsPIN) {
    TCard* expiring = nullptr;
    TCard* plain = nullptr;
    Client->InTransaction([&] {
        expiring = TCard::Create(Cards, "Tessornet_01 card 3", "0000011111");
        expiring->SetIsExpiredUsed(true);
        // The half day does not show: the card row prints the date alone, "31.12.26".
        expiring->SetExpired(EncodeDate(2026, 12, 31) + 0.5);
        expiring->SetVIP(true);
        expiring->SetCardType(ctBlocked);
        plain = TCard::Create(Cards, "Tessornet_01 card 4", "0000022222");
        // A card's own expiry is the visitor's business for a visitor's card.
        VerasCard->SetIsExpiredUsed(false);
        // The card says "no expiry" and carries a date in 2030, yet the row must show "Yes" and
        // "05.03.26", both taken from Vera. If the card's own values were used, both columns would
        // differ.
        VerasCard->SetExpired(EncodeDate(2030, 1, 1));
    });
    auto* row = MakeRow<TCardDescriptor>("Cards");
    const std::vector<std::string> columns = {
        "Name", "Code",     "PIN",        "Status",      "Alarm unsetting",
        "VIP",  "Security", "Is expired", "Expiry date", "Card holder name"};
    struct TCase {
        const char* What;
        TCard* Card;
        std::vector<std::string> Texts;
    } cases[] = {
        {"a card with a PIN, without expiry",
         AnnasCard,
         {"Tessornet_01 card 1", "0000012345", "********", "Enabled", "Yes", "No", "Yes", "No", "",
          "Anna Berg"}},
        {"a visitor's card",
         VerasCard,
         {"Tessornet_01 card 2", "0000054321", "", "Disabled", "No", "No", "No", "Yes", "05.03.26",
          "Vera Gast"}},
        {"a card that expires",
         expiring,
         {"Tessornet_01 card 3", "0000011111", "", "Blocked", "No", "Yes", "No", "Yes", "31.12.26", ""}},
        {"a card without holder or PIN",
         plain,
         {"Tessornet_01 card 4", "0000022222", "", "Disabled", "No", "No", "No", "No", "", ""}},
    };
    std::lock_guard lock(*Client->Storage);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TObjectId id = c.Card->GetObjectId();
        row->Bind(&id, sizeof id);
        EXPECT_EQ(ColumnTexts(*row, columns), c.Texts);
    }

    // Whatever reads the PIN column's datum (a report row, an export) gets the mask.
    row->BindCard(AnnasCard);
    TDataDescriptor* pin = row->GetChild(cdPIN);
    // The buffer takes the size the column reports: eight asterisks and the closing zero, 9 bytes.
    // The comparison includes that zero.
    std::string datum(pin->GetDataSize(), '\0');
    pin->GetData(datum.data(), datum.size());
    EXPECT_EQ(datum, std::string("********") + '\0');
    // "47" is how Anna's PIN begins. The column refuses a filter value and keeps its filter empty,
    // so rows cannot be picked by digits of the PIN.
    EXPECT_ANY_THROW(pin->SetFilterValue("47"));
    EXPECT_EQ(pin->GetFilterValue(), "");

    // The row's datum is the card's id: another storage finds the same card by it.
    TObjectId data;
    row->GetData(&data, sizeof data);
    EXPECT_EQ(data, AnnasCard->GetObjectId());
}

// One visitor row is bound to an employee, a visitor and a group in turn. Columns that do not
// apply to the bound kind of holder must be empty rather than keep the text of the holder before.
TEST_F(RowDescriptorTest, CardholderRowsShowEmployeesVisitorsAndGroups) {
    auto* row = MakeRow<TVisitorDescriptor>("Holders");
    const std::vector<std::string> columns = {
        "Name",    "Class",     "Department", "Worktime scheme", "Fields group",
        "Card",    "Card.Code", "Room owner", "Has cards",       "Destination person",
        "Expires", "Phone",     "Post"};
    TCardHolder* bare = nullptr;
    Client->InTransaction([&] {
        // Created as a plain TCardHolder, so it is no person, visitor or group. It is bound at the
        // end to see the row refuse it.
        bare = TCardHolder::Create<TCardHolder>(Personnel, "Tessornet_01 holder", nullptr);
        // Access is granted to the department, not to Anna. Her row shows it because she belongs
        // to the department, and the entrance's name then begins the description checked below.
        Department->GetAccess()->GetAccesses()->AddAccessPoint(Door->GetEntrance());
    });
    std::lock_guard lock(*Client->Storage);
    // The user fields follow the fixed columns in the order of Fields, so the first of them is
    // Phone.
    ASSERT_EQ(row->GetChild(row->GetFirstFieldIndex())->GetName(), "Phone");
    struct TCase {
        const char* What;
        TCardHolder* Holder;
        std::vector<std::string> Texts;
    } cases[] = {
        {"an employee",
         Anna,
         {"Anna Berg", "Employee", "Security staff", "Security staff worktime scheme", "Staff",
          "Tessornet_01 card 1", "0000012345", "Server room\r\nArchive", "", "", "", "+4930123456", "Guard"}},
        {"a visitor, whose rooms are none of its row's business",
         Vera,
         {"Vera Gast", "Visitor", "", "Vera Gast worktime scheme", "", "Tessornet_01 card 2", "0000054321",
          "", "Yes", "Anna Berg", "05.03.26 18:00:00", "", ""}},
        {"a group",
         Department,
         {"Security staff", "Group", "", "Security staff worktime scheme", "", "", "", "", "", "", "", "",
          ""}},
    };
    // There is no Unbind between the cases: each bind has to replace the one before. The group
    // comes after Vera, so a leftover destination person or expiry would show up in its empty
    // columns.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        row->BindCardHolder(c.Holder);
        EXPECT_EQ(ColumnTexts(*row, columns), c.Texts);
    }

    // The access group by name, or by what it grants when the installation asks for descriptions.
    row->BindCardHolder(Anna);
    EXPECT_EQ(row->GetFieldText("Access group"), "Security staff access");
    // The row is bound again after the switch, and the text is read while the setting is still on.
    // The setting is turned off before the description is checked, so that later tests find names
    // again.
    ASSERT_TRUE(KordRegistry().SetBoolean("", "AccessDescriptionEnabled", true));
    row->BindCardHolder(Anna);
    const std::string description = row->GetFieldText("Access group");
    ASSERT_TRUE(KordRegistry().SetBoolean("", "AccessDescriptionEnabled", false));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the entrance's name and " - ".
    EXPECT_EQ(description.rfind(Door->GetEntrance()->GetName() + " - ", 0), 0U) << description;

    // Written out instead of EXPECT_THROW because the message is checked too. If nothing is
    // thrown, ADD_FAILURE reports it.
    try {
        row->BindCardHolder(bare);
        ADD_FAILURE() << "a holder of no known class was bound";
    } catch (const EDataDescriptorBindException& e) {
        EXPECT_STREQ(e.what(), "Unknown card holder class");
    }
    // Anna was bound before the failed attempt, so empty texts mean that the refused bind has also
    // let go of her.
    EXPECT_EQ(ColumnTexts(*row, columns), std::vector<std::string>(columns.size()));
}

// For rows kept in DataDescriptors, which other client processes see and whose columns have to
// keep up with the user fields. The helpers list a row's columns and let a second process change
// the fields.
class StoredRowDescriptorTest : public RowDescriptorTest {
protected:
    std::vector<std::string> ColumnNames(const TDataDescriptor& row) {
        std::vector<std::string> names;
        // Direct children only: the card counts as one column, without the columns nested in it.
        for (int32_t i = 0; i < row.GetChildCount(); ++i)
            names.push_back(row.GetChild(i)->GetName());
        return names;
    }
    std::vector<std::string> Captions(const TDataDescriptor& row, int32_t from) {
        std::vector<std::string> captions;
        for (int32_t i = from; i < row.GetChildCount(); ++i)
            captions.push_back(row.GetChild(i)->GetCaption());
        return captions;
    }
    // Changes the fields in a second client process and waits until this client has them.
    void ChangeFieldsElsewhere(const std::vector<std::string>& changes,
                               const std::vector<std::string>& expected) {
        std::vector<std::string> arguments = {OwnDatabase(), "tester", "secret", "fields"};
        arguments.insert(arguments.end(), changes.begin(), changes.end());
        ASSERT_TRUE(ClientProcessSucceeded(StartTestProgram("kord_descriptor_client", arguments)));
        // The other process has finished by now, but its changes may reach this client later. The
        // names must match in order as well, since a swap changes nothing else. NameField is left
        // out because it is not one of the test's fields.
        ASSERT_TRUE(WaitInStorage(*Client->Storage, [&] {
            std::vector<std::string> names;
            for (int32_t i = 0; i < Fields->GetCount(); ++i)
                if (Fields->GetField(i) != NameField) names.push_back(Fields->GetField(i)->GetName());
            return names == expected;
        }));
    }
};

TEST_F(RowDescriptorTest, ACardholderRowKeepsItsHolderReadableUntilUnbound) {
    // The texts beside the name are made when read: a holder deleted in between must still be there.
    auto* row = MakeRow<TCardHolderDescriptor>("Holders");
    TCardHolder* guard = nullptr;
    Client->InTransaction(
        [&] { guard = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 guard", Department); });
    {
        // The block ends the lock before the transaction that destroys the holder, while the row
        // stays bound across it.
        std::lock_guard lock(*Client->Storage);
        row->BindCardHolder(guard);
    }
    Client->InTransaction([&] { guard->Destroy(); });
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(row->GetFieldText("Name"), "Tessornet_01 guard");
    EXPECT_EQ(row->GetFieldText("Class"), "Employee");
    // Once unbound, the row gives an empty text, although it could still read "Employee" just
    // before.
    row->Unbind();
    EXPECT_EQ(row->GetFieldText("Class"), "");
}

TEST_F(StoredRowDescriptorTest, UserFieldColumnsFollowFieldsChangedByAnotherWorkstation) {
    TCardHolderDescriptor* row = nullptr;
    Client->InTransaction([&] {
        row =
            TDataDescriptor::Create<TCardHolderDescriptor>(DataDescriptors, "Tessornet_01 holders", nullptr);
        // Gives the column a caption that differs from its name. The test later checks that this
        // one survives the renaming of Post, while the untouched captions change with their
        // fields.
        row->GetChildByName("Post")->SetCaption("Job title");
    });
    const int32_t first = row->GetFirstFieldIndex();
    // The nine fixed columns take indexes 0 to 8, so the user fields begin at 9. The slices below
    // rely on this.
    ASSERT_EQ(first, 9);

    auto prepare = [&] { Client->InTransaction([&] { row->Prepare(); }); };
    // The changes apply in order, so the swap already uses the new names. Phone, Post becomes
    // Phone, Post, Badge number, then Mobile, Position, Badge number, and after the swap Position,
    // Mobile, Badge number.
    ChangeFieldsElsewhere(
        {"add=Badge number", "rename=Phone=Mobile", "rename=Post=Position", "swap=Mobile=Position"},
        {"Position", "Mobile", "Badge number"});
    prepare();
    std::vector<std::string> names = ColumnNames(*row);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + first),
              (std::vector<std::string>{"Name", "Class", "Department", "Access group", "Worktime scheme",
                                        "Badge", "Fields group", "Card", "Room owner"}));
    EXPECT_EQ(std::vector<std::string>(names.begin() + first, names.end()),
              (std::vector<std::string>{"Position", "Mobile", "Badge number"}));
    // The operator's caption stays; the others follow the names.
    EXPECT_EQ(Captions(*row, first), (std::vector<std::string>{"Job title", "Mobile", "Badge number"}));
    {
        std::lock_guard lock(*Client->Storage);
        row->BindCardHolder(Anna);
        // The value was entered under Post. It is found under the new name because a column
        // follows its field and not the field's name.
        EXPECT_EQ(row->GetFieldText("Position"), "Guard");
        EXPECT_EQ(row->GetFieldText("Mobile"), "+4930123456");
        EXPECT_EQ(row->GetFieldText("Badge number"), "") << "a field of no group of Anna's";
        row->Unbind();
        // The shared row that names the columns for notification texts follows too.
        EXPECT_NE(THardwareEventDescriptor::GetInstance().GetChildByName("Visitor.Mobile"), nullptr);
    }

    // The workstation that removes a field drops its columns (the field cannot go while they show it).
    ChangeFieldsElsewhere({"remove=Mobile"}, {"Position", "Badge number"});
    // Prepare is not called here: the column goes because the other process removed it, and this
    // client just waits for that. The count is 9 fixed columns plus Position and Badge number.
    ASSERT_TRUE(WaitInStorage(*Client->Storage, [&] { return row->GetChildCount() == first + 2; }));
    names = ColumnNames(*row);
    EXPECT_EQ(std::vector<std::string>(names.begin() + first, names.end()),
              (std::vector<std::string>{"Position", "Badge number"}));
    {
        std::lock_guard lock(*Client->Storage);
        EXPECT_EQ(THardwareEventDescriptor::GetInstance().GetChildByName("Visitor.Mobile"), nullptr);
    }
    // With nothing new, Prepare changes nothing.
    Client->InTransaction([&] {
        row->Prepare();
        // Asked inside the transaction, where a change to the row would still show as its current
        // modification. Null means Prepare did not touch the row.
        EXPECT_EQ(row->GetCurrentModification(), nullptr);
    });
}

TEST_F(StoredRowDescriptorTest, ACardholderRowStoredWithItsNameAloneGrowsAndKeepsItsSettings) {
    TCardHolderDescriptor* row = nullptr;
    TDataDescriptor* name = nullptr;
    Client->InTransaction([&] {
        row =
            TDataDescriptor::Create<TCardHolderDescriptor>(DataDescriptors, "Tessornet_01 holders", nullptr);
        // Deletes from the end, so the remaining indexes stay valid and the name column at index 0
        // is the one that is left.
        while (row->GetChildCount() > 1)
            row->DeleteChild(row->GetChildCount() - 1);
        name = row->GetChild(chdName);
        name->SetCaption("Employee");
        name->SetFilterValue("Berg");
    });
    // A transaction of its own, so the shortened row is committed before Prepare adds the missing
    // columns.
    Client->InTransaction([&] { row->Prepare(); });
    // Nine fixed columns plus Phone and Post, which puts Post at index 10.
    ASSERT_EQ(row->GetChildCount(), 11);
    // The same object, not an equal one: Prepare adds around the existing column, which is how its
    // caption and filter survive.
    EXPECT_EQ(row->GetChild(chdName), name);
    EXPECT_EQ(name->GetCaption(), "Employee");
    EXPECT_EQ(name->GetFilterValue(), "Berg");
    // The added card column must be a whole card row with columns of its own, since paths such as
    // "Card.Code" go through it.
    EXPECT_NE(dynamic_cast<TCardDescriptor*>(row->GetChild(chdFirstCard)), nullptr);
    EXPECT_EQ(row->GetChild(chdRoomOwner)->GetName(), "Room owner");
    EXPECT_EQ(row->GetChild(10)->GetName(), "Post");
    std::lock_guard lock(*Client->Storage);
    row->BindCardHolder(Anna);
    // The filter "Berg" matches inside the name: "Anna Berg" passes, "Vera Gast" does not.
    EXPECT_TRUE(row->GetPassFilter());
    row->BindCardHolder(Vera);
    EXPECT_FALSE(row->GetPassFilter());
}

TEST_F(StoredRowDescriptorTest, AStoredCardholderColumnSortsByNameAlikeInTwoProcesses) {
    Client->InTransaction([&] {
        TDataDescriptor::Create<TCardHolderDescriptor>(DataDescriptors, "Tessornet_01 holders", nullptr);
        // Names that differ only in case, and a lower-case "bert" beside "Carl", tell the expected
        // order from a plain byte comparison, which would put "Carl" before "anna".
        for (const char* holder : {"bert", "Anna", "anna", "Carl"})
            TCardHolder::Create<TPerson>(Personnel, holder, nullptr);
    });
    // Stored ids, given at commit; the empty id sorts as a holder without a name.
    std::vector<TObjectId> ids;
    std::vector<std::string> expected;
    {
        std::lock_guard lock(*Client->Storage);
        for (const char* holder : {"bert", "Anna", "anna", "Carl", "Vera Gast", "Anna Berg"})
            ids.push_back(Personnel->GetItemByName(holder)->GetObjectId());
        ids.push_back(EmptyObjectId);
        const TDataDescriptor* column = nullptr;
        for (int32_t i = 0; i < DataDescriptors->GetCount(); ++i)
            if (DataDescriptors->GetDataDescriptor(i)->GetName() == "Tessornet_01 holders")
                column = DataDescriptors->GetDataDescriptor(i);
        std::vector<TObjectId> sorted = ids;
        // A stable sort keeps the input order of equal ids. "Anna" stands before "anna" in the
        // input but after it in the expected result, so CompareData itself has to tell the two
        // apart.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](TObjectId a, TObjectId b) { return column->CompareData(&a, &b) < 0; });
        for (TObjectId id : sorted)
            expected.push_back(
                GetModelObjectName(dynamic_cast<TModelObject*>(Client->Storage->GetObject(id)), "-"));
    }
    // The empty id has no object, so it appears as "-" and comes first. Case decides only between
    // names that are otherwise equal, with the lower-case one in front.
    EXPECT_EQ(expected,
              (std::vector<std::string>{"-", "anna", "Anna", "Anna Berg", "bert", "Carl", "Vera Gast"}));

    const auto file =
        std::filesystem::temp_directory_path() / ("kord-sort-" + std::to_string(getpid()) + ".txt");
    std::vector<std::string> arguments = {OwnDatabase(),          "tester",     "secret", "sort",
                                          "Tessornet_01 holders", file.string()};
    // The ids are passed in their unsorted order, so the client has to do the sorting itself.
    for (TObjectId id : ids)
        arguments.push_back(std::to_string(id.Value));
    ASSERT_TRUE(ClientProcessSucceeded(StartTestProgram("kord_descriptor_client", arguments)));
    std::ifstream in(file);
    std::vector<std::string> elsewhere;
    std::lock_guard lock(*Client->Storage);
    for (std::string line; std::getline(in, line);) {
        // The client writes ids, one per line in its sorted order. They are turned into names here
        // so that both results are compared in the same form.
        const TObjectId id(std::stoll(line));
        elsewhere.push_back(
            GetModelObjectName(dynamic_cast<TModelObject*>(Client->Storage->GetObject(id)), "-"));
    }
    std::filesystem::remove(file);
    EXPECT_EQ(elsewhere, expected);
}

} // namespace
