/*
 * Exercises the catalogue of event messages on a database: the first filling, later starts over
 * edited data, lookup by code, renaming, groups, reactions and sounds. A test opens a client,
 * starts the root, and then reaches that client's objects through Messages and MessageGroups.
 * Changes to stored values run inside InTransaction, while sound settings can also go to the
 * workstation's registry. To see what was really stored, a test resets the root and starts a
 * second client on the same database; from then on Messages means the second client's objects.
 */
#include "support/RootStorageFixture.h"

#include "core/events/EventMessage.h"
#include "core/events/EventMessageGroup.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Exception.h"

#include <filesystem>
#include <set>

using namespace kord;
using namespace kord::test;

namespace {

class EventMessageTest : public RootStorageTest {
protected:
    // The sound switch is kept in the registry and not in the test's database, so a test that
    // stops early with it on would change where later tests read their sounds. It is written only
    // when it is on, because setting it writes the registry.
    void TearDown() override {
        if (TEventMessage::GetRegistrySoundEnabled()) TEventMessage::SetRegistrySoundEnabled(false);
        RootStorageTest::TearDown();
    }

    // As a program starts: the root, which finds (or makes) the catalogue and brings it up to date.
    static void Start(TClient& client) { StartRoot(client); }

    // Looks the code up in the current Messages, so the same code gives another object after a
    // second client has started. A missing code is reported but null is still returned, so callers
    // that go straight on with -> need a code that exists.
    static TEventMessage* Message(int32_t code) {
        TEventMessage* message = Messages->GetEventMessageByCode(code);
        EXPECT_NE(message, nullptr) << code;
        return message;
    }
    // A message without a group gives an empty string, so tests can compare names without a null
    // check.
    static std::string GroupOf(int32_t code) {
        TEventMessageGroup* group = Message(code)->GetParent();
        return group ? group->GetName() : "";
    }
};

} // namespace

TEST_F(EventMessageTest, ANewDatabaseGetsTheBuiltInCatalogue) {
    TClient a(ConnectionString());
    Start(a);
    ASSERT_NE(Messages, nullptr);
    EXPECT_EQ(Messages->GetCount(), 129);
    // The set drops duplicates, so 129 messages giving 129 different codes proves that no code is
    // used twice.
    std::set<int32_t> codes;
    for (int32_t i = 0; i < Messages->GetCount(); ++i)
        codes.insert(Messages->GetEventMessage(i)->GetCode());
    EXPECT_EQ(codes.size(), 129u);

    // This must stop the test on failure, because the first and last of the nine groups are read
    // by index right after it.
    ASSERT_EQ(MessageGroups->GetCount(), 9);
    EXPECT_EQ(MessageGroups->GetEventMessageGroup(0)->GetName(), "Access grant");
    EXPECT_EQ(MessageGroups->GetEventMessageGroup(8)->GetName(), "Software events");

    ASSERT_NE(UnknownMessage, nullptr);
    EXPECT_EQ(UnknownMessage->GetCode(), UnknownMessageCode);
    EXPECT_EQ(UnknownMessage->GetName(), "Unknown event");
    EXPECT_EQ(UnknownMessage->GetParent(), nullptr);

    TEventMessage* unknownCard = Message(2);
    EXPECT_EQ(unknownCard->GetName(), "Unknown card. Access denied");
    // Name and original name start out equal. That equality is what later tells a message still
    // carrying its built-in text from one the operator renamed.
    EXPECT_EQ(unknownCard->GetOriginalName(), "Unknown card. Access denied");
    EXPECT_EQ(unknownCard->GetColor(), 0x0000FF);
    EXPECT_TRUE(unknownCard->GetPhotoverification());
    EXPECT_EQ(unknownCard->GetOptions(), MessageOption(cmoIsCardContain) | MessageOption(cmoIsDoorContain));
    EXPECT_EQ(GroupOf(2), "Access denial");
    // The link is checked from both ends: the message knows its group, and the group's children
    // hold the message.
    EXPECT_TRUE(unknownCard->GetParent()->GetChildren()->IsContain(unknownCard));

    EXPECT_EQ(Message(42)->GetColor(), 0x4080FF);
    EXPECT_EQ(Message(157)->GetOptions(), MessageOption(cmoIsFloorContain));
    EXPECT_EQ(Message(0x1000003)->GetOptions(), MessageOption(cmoIsUserContain));
    EXPECT_EQ(Message(0x1000001)->GetName(), "\"Tessor Net\" application started");
    EXPECT_EQ(Message(0x1000002)->GetName(), "\"Tessor Net\" application stopped");

    // The default antipassback reactions.
    const std::pair<int32_t, TAntipassbackReaction> reactions[] = {
        {8, arCardPass},    {9, arCardPass},       {20, arCardPass},
        {100, arCardPass},  {4, arCardAppearance}, {28, arCardAppearance},
        {36, arCancelPass}, {2, arNone},           {UnknownMessageCode, arNone}};
    // Codes 2 and UnknownMessageCode are in the table to show that messages outside the
    // antipassback rules stay at arNone.
    for (const auto& [code, reaction] : reactions)
        EXPECT_EQ(Message(code)->GetAntipassbackReaction(), reaction) << code;
}

// Client a edits the catalogue and goes away, then client b starts on the same database. The edits
// fall into two kinds: names, colours, photoverification, reactions, confirmation times and sounds
// must survive, while options, groups and lost messages must be restored.
TEST_F(EventMessageTest, ASecondStartKeepsTheOperatorsChangesAndAddsNothing) {
    {
        TClient a(ConnectionString());
        Start(a);
        a.InTransaction([&] {
            Message(2)->SetName("Stranger at Tessornet_01");
            Message(8)->SetColor(0x00FF00);
            Message(8)->SetPhotoverification(false);
            Message(9)->SetAntipassbackReaction(arNone);
            Message(12)->SetConfirmTimeSec(30);
            Message(12)->SetSound("alarm.wav");
            // Options and groups are the catalogue's: a later start puts them back.
            Message(60)->SetParent(MessageGroups->GetEventMessageGroup(4));
            Message(60)->SetOptions(0);
            // A message the catalogue lost is made again.
            Message(162)->SetParent(nullptr);
            Message(162)->Destroy();
        });
        // The root is dropped here so that the next start has to find the catalogue in the
        // database.
        Root().Reset();
    }
    TClient b(ConnectionString());
    Start(b);
    // Message 162 was destroyed, which left 128; the second start made it again, which gives 129
    // without doubling the others.
    EXPECT_EQ(Messages->GetCount(), 129);
    EXPECT_EQ(MessageGroups->GetCount(), 9);
    EXPECT_EQ(Message(2)->GetName(), "Stranger at Tessornet_01");
    EXPECT_EQ(Message(8)->GetColor(), 0x00FF00);
    EXPECT_FALSE(Message(8)->GetPhotoverification());
    EXPECT_EQ(Message(9)->GetAntipassbackReaction(), arNone);
    EXPECT_EQ(Message(12)->GetConfirmTimeSec(), 30);
    // GetSoundField reads the stored value directly, whatever the workstation's sound switch says,
    // which GetSound does not.
    EXPECT_EQ(Message(12)->GetSoundField(), "alarm.wav");
    EXPECT_EQ(GroupOf(60), "Access grant");
    EXPECT_EQ(Message(60)->GetOptions(), MessageOption(cmoIsOutputContain));
    // Restoring the group must also take the message out of the children of the group it was moved
    // to, or it would be listed twice.
    EXPECT_FALSE(MessageGroups->GetEventMessageGroup(4)->GetChildren()->IsContain(Message(60)));
    EXPECT_EQ(Message(162)->GetName(), "Level unlocked by input");
    // Reactions are set for a new catalogue only.
    EXPECT_EQ(Message(8)->GetAntipassbackReaction(), arCardPass);

    // Started once more by the same client: still one of each.
    Start(b);
    EXPECT_EQ(Messages->GetCount(), 129);
    EXPECT_EQ(MessageGroups->GetCount(), 9);
}

TEST_F(EventMessageTest, ACodeFindsItsMessageAsTheCatalogueChanges) {
    TClient a(ConnectionString());
    Start(a);
    // every code of the catalogue finds its own message
    for (int32_t i = 0; i < Messages->GetCount(); ++i) {
        TEventMessage* message = Messages->GetEventMessage(i);
        // Objects are compared, not codes, so an index that led to some other object with the same
        // code would fail here.
        EXPECT_EQ(Messages->GetEventMessageByCode(message->GetCode()), message);
    }
    // An unused code gives null; the lookup does not fall back to UnknownMessage.
    EXPECT_EQ(Messages->GetEventMessageByCode(0x7654321), nullptr);

    // a deleted message is found no more; one made again is found at once
    a.InTransaction([&] {
        Message(162)->SetParent(nullptr);
        Message(162)->Destroy();
    });
    // If the lookup kept its entry after the message was destroyed, it would hand out a pointer to
    // a dead object.
    EXPECT_EQ(Messages->GetEventMessageByCode(162), nullptr);
    TEventMessage* again = nullptr;
    a.InTransaction(
        [&] { again = Messages->CreateMessage(162, "Level unlocked by input", 0, nullptr, 0, false); });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Messages->GetEventMessageByCode(162), again);
    EXPECT_EQ(Messages->GetCount(), 129);
}

// Shows the rule for a changed built-in text. While the name equals the original name, both follow
// the new text; once they differ, only the original name does.
TEST_F(EventMessageTest, TheRteMessageFollowsItsBuiltInTextUnlessTheOperatorRenamedIt) {
    TClient a(ConnectionString());
    Start(a);
    TEventMessage* rte = Message(34);
    EXPECT_EQ(rte->GetName(), "RTE button pressed. Access granted");

    // Made under an older built-in text, never renamed: the name follows the new text.
    a.InTransaction([&] { rte->SetOriginalName("RTE pressed"); });
    // Only the original name was set, yet the name changed with it, because the two were equal
    // before the call.
    EXPECT_EQ(rte->GetName(), "RTE pressed");
    // Runs the catalogue update directly, so the rule can be checked on the same objects without
    // another start.
    a.InTransaction([&] { CreateDefaultEventMessages(); });
    EXPECT_EQ(rte->GetName(), "RTE button pressed. Access granted");
    EXPECT_EQ(rte->GetOriginalName(), "RTE button pressed. Access granted");

    // Renamed by the operator: the name stays, the original name still follows.
    a.InTransaction([&] {
        rte->SetOriginalName("RTE pressed");
        // Now the name differs from the original name, which marks the message as renamed for the
        // update below.
        rte->SetName("Exit button, hall");
    });
    a.InTransaction([&] { CreateDefaultEventMessages(); });
    EXPECT_EQ(rte->GetName(), "Exit button, hall");
    EXPECT_EQ(rte->GetOriginalName(), "RTE button pressed. Access granted");

    // Another client sees the stored result.
    Root().Reset();
    TClient b(ConnectionString());
    Start(b);
    EXPECT_EQ(Message(34)->GetName(), "Exit button, hall");
    EXPECT_EQ(Message(34)->GetOriginalName(), "RTE button pressed. Access granted");
}

TEST_F(EventMessageTest, GroupsConfirmationTimeAndReactionTexts) {
    TClient a(ConnectionString());
    Start(a);
    TEventMessageGroup* grant = MessageGroups->GetEventMessageGroup(0);
    TEventMessageGroup* alarms = MessageGroups->GetEventMessageGroup(3);
    a.InTransaction([&] {
        TEventMessage* entry = Message(8);
        // Setting the parent updates both groups: the message leaves the children of the old one
        // and appears in those of the new one.
        entry->SetParent(alarms);
        EXPECT_FALSE(grant->GetChildren()->IsContain(entry));
        EXPECT_TRUE(alarms->GetChildren()->IsContain(entry));
        // Added to a group's children: the message leaves its old group.
        grant->GetChildren()->Add(entry);
        EXPECT_EQ(entry->GetParent(), grant);
        EXPECT_FALSE(alarms->GetChildren()->IsContain(entry));
        // Deleting from the children only unlinks: the parent becomes null, but the message lives
        // on and is put back two lines below.
        grant->GetChildren()->Delete(entry);
        EXPECT_EQ(entry->GetParent(), nullptr);
        entry->SetParent(grant);

        // Confirmation time is held between 0 and 3600 seconds. Values outside are moved to the
        // nearest limit and not refused: 5000 becomes 3600 and -1 becomes 0.
        const std::pair<int32_t, int32_t> times[] = {{5000, 3600}, {-1, 0}, {0, 0}, {3600, 3600}, {30, 30}};
        for (const auto& [given, stored] : times) {
            entry->SetConfirmTimeSec(given);
            EXPECT_EQ(entry->GetConfirmTimeSec(), stored) << given;
        }
        entry->SetConfirmTimeSec(0);
        // The interval is one second longer than the confirmation time, and a time of 0 counts as
        // the full 3600: 0 gives 3601, 30 gives 31.
        EXPECT_EQ(entry->GetComplexEventLookupInterval(), 3601);
        entry->SetConfirmTimeSec(30);
        EXPECT_EQ(entry->GetComplexEventLookupInterval(), 31);
    });

    EXPECT_EQ(StrToAntipassbackReaction("Cancel last pass"), arCancelPass);
    EXPECT_EQ(StrToAntipassbackReaction("Areas unmerging"), arAreasUnmerging);
    // Texts are matched with their case, and a text that fits no reaction gives arNone instead of
    // an error.
    EXPECT_EQ(StrToAntipassbackReaction("card pass"), arNone);
    EXPECT_EQ(StrToAntipassbackReaction(""), arNone);

    TEventMessageSet* granting = nullptr;
    a.InTransaction([&] {
        granting = TEventMessageSet::Create(nullptr, false);
        granting->AddGrantingEventMessages();
        // Collecting the codes in a set makes the comparison independent of the order in which the
        // messages were added.
        std::set<int32_t> codes;
        for (int32_t i = 0; i < granting->GetCount(); ++i)
            codes.insert(granting->GetEventMessage(i)->GetCode());
        EXPECT_EQ(codes, (std::set<int32_t>{8, 9, 20, 34, 46, 100}));
        // The set is emptied before it is destroyed, so it holds none of the catalogue's messages
        // when it goes.
        granting->Clear();
        granting->Destroy();
    });
}

TEST_F(EventMessageTest, SoundsAreFilesOfTheSoundsFolder) {
    // A name may contain folders as long as it ends inside the sounds folder.
    // "alarms/../../door.wav" goes one level down and two up, so it ends outside and is refused.
    // The empty name is allowed and means no sound.
    const std::pair<std::string, bool> names[] = {{"", true},
                                                  {"door.wav", true},
                                                  {"alarms/door.wav", true},
                                                  {"./door.wav", true},
                                                  {"../door.wav", false},
                                                  {"/etc/passwd", false},
                                                  {"alarms/../../door.wav", false},
                                                  {"..", false},
                                                  {".", false}};
    for (const auto& [name, allowed] : names) {
        if (allowed)
            EXPECT_NO_THROW(CheckSoundFileName(name)) << name;
        else
            EXPECT_THROW(CheckSoundFileName(name), Exception) << name;
        // SoundFilePath does not throw for a refused name: it gives an empty path, the same as for
        // an empty name.
        EXPECT_EQ(SoundFilePath(name).empty(), !allowed || name.empty()) << name;
    }
    EXPECT_EQ(SoundFilePath("alarms/door.wav"), EventSoundsFolder() / "alarms" / "door.wav");

    TClient a(ConnectionString());
    Start(a);
    TEventMessage* forced = Message(32);
    a.InTransaction([&] {
        forced->SetSound("forced.wav");
        // The exception is caught inside the transaction, which then ends normally, so the earlier
        // "forced.wav" is what remains.
        EXPECT_THROW(forced->SetSound("../../etc/shadow"), Exception);
    });
    EXPECT_EQ(forced->GetSound(), "forced.wav");

    // With the workstation's switch on, the sound is this workstation's own.
    TEventMessage::SetRegistrySoundEnabled(true);
    // GetSound now reads the registry, which has no entry for code 32 yet, so it is empty although
    // the stored field still holds "forced.wav".
    EXPECT_EQ(forced->GetSound(), "");
    a.InTransaction([&] { forced->SetSound("hall.wav"); });
    EXPECT_EQ(forced->GetSound(), "hall.wav");
    EXPECT_EQ(KordRegistry().GetSoundByCode(32), "hall.wav");
    EXPECT_EQ(forced->GetSoundField(), "forced.wav");
    EXPECT_THROW(forced->SetSound("/tmp/x.wav"), Exception);
    EXPECT_EQ(KordRegistry().GetSoundByCode(32), "hall.wav");

    // Copied between the registry and the stored field; a name that leaves the folder is not taken.
    ASSERT_TRUE(KordRegistry().SetSoundByCode(2, "../outside.wav"));
    a.InTransaction([&] { Messages->LoadSoundSettingsFromLocalRegistry(); });
    // Loading copies registry values over the stored fields, so "hall.wav" replaces "forced.wav".
    EXPECT_EQ(forced->GetSoundField(), "hall.wav");
    EXPECT_EQ(Message(2)->GetSoundField(), "");
    // This writes the stored field even with the switch on; the registry gets the name only from
    // the save that follows.
    a.InTransaction([&] { Message(8)->SetSoundToField("entry.wav"); });
    Messages->SaveSoundSettingsToLocalRegistry();
    EXPECT_EQ(KordRegistry().GetSoundByCode(8), "entry.wav");

    // A sound setting the registry file cannot keep is an error, not a silent loss.
    const std::filesystem::path file = KordRegistry().GetFileName();
    const std::filesystem::path kept = file.string() + ".kept";
    std::filesystem::rename(file, kept);
    // A folder with something in it now stands where the registry file belongs, so the file can be
    // neither written nor replaced.
    std::filesystem::create_directories(file / "in-the-way");
    EXPECT_THROW(Message(8)->SetSound("exit.wav"), EKordRegistry);
    EXPECT_THROW(TEventMessage::SetRegistrySoundEnabled(false), EKordRegistry);
    // The folder has to go before the file can take its place again. The file must be back before
    // TearDown, which writes the registry if the switch is still on.
    std::filesystem::remove_all(file);
    std::filesystem::rename(kept, file);
}
