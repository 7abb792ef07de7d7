/*
 * Checks how notifications, their templates and their recipients are created, stored and selected
 * again. The tests write through Client->InTransaction and then read back, either through the
 * model, through a second client on the same database or with SQL. NotificationTemplates and
 * NotificationRecipients are globals that Root().Initialize points at the collections of the
 * storage it is given, so after a second client has started they no longer show the first client's
 * objects. Code that uses the storage's connection or an enumerator directly holds the storage's
 * lock meanwhile.
 */
#include "../reports/EventModelFixture.h"

#include "core/database/schema/Metadata.h"
#include "core/database/storage/OBDatabase.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/events/ADOEventLog.h"
#include "core/events/HardwareEvent.h"
#include "core/model/Comment.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/time/DateTime.h"

#include <tuple>

using namespace kord;
using namespace kord::test;

namespace {

// Each part in brackets is a field code as MakeFieldCode builds it from a descriptor's full name;
// the doubled ampersand belongs to the code, and a dot joins a parent field to its child.
const char* const DefaultText = "[Date && time] / [Message] / [Device] / [Place] / [Card holder.Name] / "
                                "[Visitor.Name]";

using NotificationTest = EventModelTest;

TEST_F(NotificationTest, ANewDatabaseGetsTheDefaultTemplateAndNoRecipients) {
    const TDataDescriptor& event = THardwareEventDescriptor::GetInstance();
    EXPECT_EQ(event.GetName(), "Singleton Hardware Event Descriptor");
    EXPECT_EQ(event.GetChild(heiCardHolder)->GetChild(0)->GetFullName(), "Card holder.Name");
    EXPECT_EQ(event.GetChild(heiVideo)->GetFullName(), "Video");
    EXPECT_EQ(MakeFieldCode(event.GetChild(heiDateTime)->GetFullName()), "[Date && time]");

    ASSERT_EQ(NotificationTemplates->GetCount(), 1);
    auto* first = NotificationTemplates->GetItemsAs<TNotificationTemplate>(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "Default notification template");
    EXPECT_EQ(first->GetText(), DefaultText);
    EXPECT_EQ(NotificationRecipients->GetCount(), 0);

    // A second start finds them stored, and makes no second template.
    Client->InTransaction([&] { InitializeNotifications(); });
    EXPECT_EQ(NotificationTemplates->GetCount(), 1);
    // Starting the second client moves the global to its own collection, so the template checked
    // below is one read from the database.
    TClient other(OwnDatabase());
    other.InTransaction([&] { Root().Initialize(*other.Storage); });
    ASSERT_EQ(NotificationTemplates->GetCount(), 1);
    EXPECT_EQ(NotificationTemplates->GetItemsAs<TNotificationTemplate>(0)->GetText(), DefaultText);
}

TEST_F(NotificationTest, RecipientsKeepTheirFiltersAndTemplates) {
    TNotificationRecipient* anna = nullptr;
    TNotificationFilter* filter = nullptr;
    auto* standard = NotificationTemplates->GetItemsAs<TNotificationTemplate>(0);
    Client->InTransaction([&] {
        anna = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Anna");
        anna->SetPhoneNumber("+4930123456");
        anna->SetEmail("anna@example.org");
        anna->SetSmsTemplate(standard);
        filter = TModelObject::Create<TNotificationFilter>(anna->GetFilters(), "Tessornet_01 alarms");
        filter->SetSmsEnabled(true);
        // The controller is selected here so that the later Assign can be seen to clear it: the
        // plain filter has no hardware.
        filter->GetHardware()->Add(Controller);
    });
    EXPECT_EQ(anna->GetFilters()->GetItemClass(), _NotificationFilter);
    // Plain filters are no recipient's filters.
    THardwareEventFilter* plain = nullptr;
    Client->InTransaction([&] {
        // This set has no owner to take a storage from, so it is given one before an item is
        // created in it.
        TModelSet* others = TModelSet::Create(nullptr, _HardwareEventFilter, false);
        others->SetStorage(Client->Storage);
        plain = TModelObject::Create<THardwareEventFilter>(others, "Front desk");
        // The throw is caught inside the transaction, so the plain filter created before it is
        // still committed and can be used below.
        EXPECT_ANY_THROW(anna->GetFilters()->Add(plain));
    });

    // A plain filter's selection is copied; the switches stay as they were.
    TDoor* door = nullptr;
    Client->InTransaction([&] {
        door = TModelObject::Create<TDoor>(Doors, "Side door");
        plain->GetDoors()->Add(door);
        filter->Assign(plain);
    });
    EXPECT_TRUE(filter->GetSmsEnabled());
    EXPECT_FALSE(filter->GetEmailEnabled());
    EXPECT_EQ(filter->GetHardware()->GetCount(), 0);
    EXPECT_TRUE(filter->GetDoors()->IsContain(door));
    // Between notification filters the switches go too.
    TNotificationFilter* copy = nullptr;
    Client->InTransaction([&] {
        copy = TModelObject::Create<TNotificationFilter>(anna->GetFilters(), "Copy");
        // E-mail starts on while the source has it off, so the check shows that a switch is also
        // copied when it is off.
        copy->SetEmailEnabled(true);
        copy->Assign(filter);
    });
    EXPECT_TRUE(copy->GetSmsEnabled());
    EXPECT_FALSE(copy->GetEmailEnabled());
    Client->InTransaction([&] {
        // The third filter is never assigned to, so it keeps its own name and its controller and
        // can be told from the other two below.
        TModelObject::Create<TNotificationFilter>(anna->GetFilters(), "Tessornet_01 events")
            ->GetHardware()
            ->Add(Controller);
    });

    // Another client reads the recipient back with its filters.
    TModelSet* recipients = NotificationRecipients;
    TClient other(OwnDatabase());
    other.InTransaction([&] { Root().Initialize(*other.Storage); });
    ASSERT_EQ(NotificationRecipients->GetCount(), 1);
    auto* read = NotificationRecipients->GetItemsAs<TNotificationRecipient>(0);
    EXPECT_EQ(read->GetPhoneNumber(), "+4930123456");
    EXPECT_EQ(read->GetEmail(), "anna@example.org");
    ASSERT_NE(read->GetSmsTemplate(), nullptr);
    EXPECT_EQ(read->GetSmsTemplate()->GetName(), "Default notification template");
    // No e-mail template was ever set, and an unset reference reads back as null.
    EXPECT_EQ(read->GetEmailTemplate(), nullptr);
    ASSERT_EQ(read->GetFilters()->GetCount(), 3);
    auto* byController =
        dynamic_cast<TNotificationFilter*>(read->GetFilters()->GetItemByName("Tessornet_01 events"));
    ASSERT_NE(byController, nullptr);
    ASSERT_EQ(byController->GetSenders()->GetCount(), 1);
    EXPECT_EQ(byController->GetSenders()->GetItemsAs<TModelObject>(0)->GetName(), "Tessornet_01");
    // Both others took the plain filter's name and selection, and the first one's switches.
    for (int32_t i = 0; i < 3; ++i) {
        auto* readFilter = dynamic_cast<TNotificationFilter*>(read->GetFilters()->GetItems(i));
        ASSERT_NE(readFilter, nullptr);
        if (readFilter == byController) continue;
        EXPECT_EQ(readFilter->GetName(), "Front desk");
        EXPECT_TRUE(readFilter->GetSmsEnabled());
        EXPECT_FALSE(readFilter->GetEmailEnabled());
        EXPECT_EQ(readFilter->GetDoors()->GetCount(), 1);
        EXPECT_EQ(readFilter->GetHardware()->GetCount(), 0);
    }

    // The filter set goes with its recipient.
    THardwareEventFilterSet* filters = anna->GetFilters();
    // The id is taken while the set is alive. The pointer is used for the last time inside the
    // transaction, where the set is already marked for destruction; after the commit only the id
    // is looked up.
    const TObjectId filtersId = filters->GetObjectId();
    Client->InTransaction([&] {
        recipients->Delete(anna);
        EXPECT_EQ(filters->GetState(), osDestruction);
    });
    EXPECT_EQ(Client->Storage->FindObject(filtersId), nullptr);
}

TEST_F(NotificationTest, NotificationsTakeTheirTimeAndStorageFromTheEventOrTheRecipient) {
    // Neither event nor recipient: no storage, now, no event.
    const double before = NowDateTime();
    TNotification* loose = TNotification::Create(ntSms, nullptr, "Door forced", nullptr);
    EXPECT_EQ(loose->GetStorage(), nullptr);
    EXPECT_EQ(loose->GetEventId(), EmptyObjectId);
    EXPECT_GE(loose->GetDateTime(), before);
    EXPECT_LE(loose->GetDateTime(), NowDateTime());
    EXPECT_EQ(loose->GetState(), nsPending);
    TOBPersistent::FreeDetached(loose);

    TNotificationRecipient* anna = nullptr;
    Client->InTransaction(
        [&] { anna = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Anna"); });
    // A quarter of a day is added, so the event is at 06:00 and a notification that took only the
    // date would differ.
    const double eventTime = EncodeDate(2026, 3, 2) + 0.25;
    THardwareEvent* event = nullptr;
    TNotification *forEvent = nullptr, *forAnna = nullptr;
    // 400 letters and one two-byte character make 401 characters. The wide one lies within the
    // first 700, so the text is cut to 350; 400 plain letters alone would stay whole.
    const std::string longWide = std::string(400, 'a') + "\xC3\xA4";
    Client->InTransaction([&] {
        event = THardwareEvent::Create(Client->Storage, eventTime, Controller, 88, "", 0);
        forEvent = TNotification::Create(ntEmail, event, longWide, anna);
        forAnna = TNotification::Create(ntSms, nullptr, "Hello", anna);
    });
    TOBUseGuard useEvent(event), useForEvent(forEvent), useForAnna(forAnna);
    EXPECT_EQ(forEvent->GetStorage(), event->GetStorage());
    EXPECT_EQ(forEvent->GetEventId(), event->GetObjectId());
    EXPECT_DOUBLE_EQ(forEvent->GetDateTime(), eventTime);
    EXPECT_EQ(forEvent->GetText(), std::string(350, 'a'));
    EXPECT_EQ(forEvent->GetRecipient(), anna);
    EXPECT_EQ(forAnna->GetStorage(), anna->GetStorage());
    EXPECT_EQ(forAnna->GetNotificationType(), ntSms);

    // The sender's write-back is stored; the text column is named "Text".
    Client->InTransaction([&] {
        forAnna->SetState(nsCompleted);
        forAnna->SetDeliveryId("A-17");
        forAnna->SetRetryCount(2);
        // SetText cuts a long text just as Create does.
        forAnna->SetText(longWide);
    });
    EXPECT_EQ(forAnna->GetText(), std::string(350, 'a'));
    std::lock_guard lock(*Client->Storage);
    const std::string table =
        Client->Storage->GetDatabase().GetMainPart().GetMetadata().GetTableNameForClass(_Notification);
    // The text alone would not single out the row, because forEvent holds the same 350 letters;
    // the delivery id belongs to forAnna alone.
    EXPECT_EQ(Client->Storage->GetConnection()
                  .QueryValue("SELECT count(*) FROM " + table + " WHERE \"Text\" = '" +
                              std::string(350, 'a') + "' AND \"DeliveryId\" = 'A-17'")
                  .AsInt64(),
              1);
}

// A recipient's notifications come oldest first, read from the database; another's are not among them.
TEST_F(NotificationTest, TheSelectionByRecipientGivesItsNotificationsByTime) {
    TNotificationRecipient *anna = nullptr, *bob = nullptr;
    Client->InTransaction([&] {
        anna = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Anna");
        bob = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Bob");
    });
    Client->InTransaction([&] {
        // The later one is made first, so reading in order of creation would give the wrong
        // result.
        TNotification::Create(ntSms, nullptr, "Tessornet_01 later", anna)
            ->SetDateTime(EncodeDate(2026, 3, 2));
        TNotification::Create(ntEmail, nullptr, "Tessornet_01 earlier", anna)
            ->SetDateTime(EncodeDate(2026, 3, 1));
        TNotification::Create(ntSms, nullptr, "Tessornet_01 for Bob", bob);
    });
    const auto texts = [&](const TNotificationRecipient* recipient) {
        std::vector<std::string> found;
        std::lock_guard lock(*Client->Storage);
        // Declared after the lock, the selection is destroyed before the lock is released.
        auto selection = TNotificationCollection::SelectByRecipient(*Client->Storage, recipient);
        while (selection->MoveNext())
            found.push_back(selection->GetCurrentNotification()->GetText());
        return found;
    };
    EXPECT_EQ(texts(anna), (std::vector<std::string>{"Tessornet_01 earlier", "Tessornet_01 later"}));
    EXPECT_EQ(texts(bob), std::vector<std::string>{"Tessornet_01 for Bob"});
}

} // namespace

namespace {

// The selections by kind and state, as the sender of notifications asks for them: oldest first, an
// empty set does not restrict, and the sets reach the database as bound values.
TEST_F(NotificationTest, TheSelectionsByStateAndKindGiveTheirNotificationsOldestFirst) {
    TNotificationRecipient *anna = nullptr, *bob = nullptr;
    Client->InTransaction([&] {
        anna = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Anna");
        bob = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Bob");
        // Made out of time order, so the order read is the date-time's and not the ids'.
        const std::tuple<TNotificationType, TNotificationState, int, const char*> made[] = {
            {ntSms, nsPending, 5, "sms pending 5"},   {ntEmail, nsPending, 2, "mail pending 2"},
            {ntSms, nsFailed, 3, "sms failed 3"},     {ntSms, nsPending, 1, "sms pending 1"},
            {ntEmail, nsCompleted, 4, "mail done 4"}, {ntSms, nsInProcess, 6, "sms sending 6"},
        };
        for (const auto& [type, state, day, text] : made) {
            TNotification* notification = TNotification::Create(type, nullptr, text, anna);
            notification->SetState(state);
            notification->SetDateTime(EncodeDate(2026, 3, day));
        }
    });
    using TTexts = std::vector<std::string>;
    // The enumerator is taken over and ends with the call. Unlike the helper in the previous test,
    // this one does not lock, so its callers must hold the storage's lock.
    const auto read = [&](std::unique_ptr<TNotificationEnumerator> selection) {
        TTexts found;
        while (selection->MoveNext())
            found.push_back(selection->GetCurrentNotification()->GetText());
        return found;
    };
    // The sets are bit masks: the enumerator's value is the bit's position, and eight bits allow
    // values up to 7. Joining two masks with | yields an int, hence the casts back to uint8_t in
    // the table.
    const auto bit = [](uint32_t value) { return uint8_t(1u << value); };
    struct TCase {
        TNotificationTypes Types;
        TNotificationStates States;
        TTexts Expected;
    };
    // A zero mask leaves that side open. In the first case pending or failed is asked for with no
    // limit on the type, which gives days 1, 2, 3 and 5 and passes over day 4, completed, and day
    // 6, in process.
    const TCase cases[] = {
        {0,
         uint8_t(bit(nsPending) | bit(nsFailed)),
         {"sms pending 1", "mail pending 2", "sms failed 3", "sms pending 5"}},
        {bit(ntSms), bit(nsPending), {"sms pending 1", "sms pending 5"}},
        {bit(ntEmail), 0, {"mail pending 2", "mail done 4"}},
        {0, bit(nsCompleted), {"mail done 4"}},
        {0,
         0,
         {"sms pending 1", "mail pending 2", "sms failed 3", "mail done 4", "sms pending 5",
          "sms sending 6"}},
        {uint8_t(bit(ntEmail) | bit(ntSms)), bit(nsInProcess), {"sms sending 6"}},
    };
    std::vector<std::string> statements;
    std::lock_guard lock(*Client->Storage);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "types " << int(c.Types) << ", states " << int(c.States));
        EXPECT_EQ(read(TNotificationCollection::SelectByTypesAndStates(*Client->Storage, c.Types, c.States)),
                  c.Expected);
        // With the types left open, the selection by states alone must give the same list.
        if (c.Types == 0) {
            EXPECT_EQ(read(TNotificationCollection::SelectByStates(*Client->Storage, c.States)), c.Expected);
        }
    }
    // A recipient without notifications has nothing at the first step, whatever the others have.
    EXPECT_EQ(read(TNotificationCollection::SelectByRecipient(*Client->Storage, bob)), TTexts{});
}

// The pending notifications are found through an index on state and date-time, not by reading the table.
TEST_F(NotificationTest, PendingNotificationsAreFoundThroughAnIndex) {
    std::lock_guard lock(*Client->Storage);
    const TMetadata& metadata = Client->Storage->GetDatabase().GetMainPart().GetMetadata();
    // Table, index and column names come from the metadata, so the test follows a change in how
    // they are formed.
    const std::string table = metadata.GetTableNameForClass(_Notification);
    const std::string index = TMetadata::MakeComplexIndexName(_Notification, 0);
    const std::string state = "\"" + TMetadata::GetColumnNameForField(_Notification_State) + "\"";
    const std::string time = "\"" + TMetadata::GetColumnNameForField(_Notification_DateTime) + "\"";
    TSqlConnection& connection = Client->Storage->GetConnection();
    std::string plan;
    const std::string query = "SELECT * FROM " + table + " WHERE " + state + " IN ($1, $2) ORDER BY " + time;
    if (IsPostgres()) {
        // A table this small is read whole whenever the planner may choose; forbidding that shows
        // whether an index serves the query at all.
        connection.Execute("SET enable_seqscan = off");
        // EXPLAIN gives one text column, a plan line per row; the lines are joined so that a name
        // can be searched for in the whole plan.
        auto rows = connection.Query("EXPLAIN " + query, {TSqlValue(0), TSqlValue(3)});
        while (rows->Next())
            plan += rows->GetText(0) + "\n";
        // The setting lasts for the session, and the storage goes on using this connection, so it
        // is put back.
        connection.Execute("RESET enable_seqscan");
        EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << plan;
    } else {
        // SQLite's plan rows are id, parent, an unused number and the description, so the text is
        // in column 3.
        auto rows = connection.Query("EXPLAIN QUERY PLAN " + query, {TSqlValue(0), TSqlValue(3)});
        while (rows->Next())
            plan += rows->GetText(3) + "\n";
    }
    // Finding the index's name in the plan is the proof on both databases; PostgreSQL must show no
    // sequential scan as well.
    EXPECT_NE(plan.find(index), std::string::npos) << index << "\n" << plan;
}

} // namespace
