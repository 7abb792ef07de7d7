// An event window's stored configuration on real databases: what it keeps, and the panes the root's
// initialization gives one stored without them.
#include "EventModelFixture.h"

#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/EventWindowConfiguration.h"
#include "core/reports/HardwareEventFilter.h"

using namespace kord;
using namespace kord::test;

namespace {

// Each test writes through the fixture's client, then reads the result back through
// StoredAfterRestart, so the checks see loaded objects and not the ones the test created.
class EventWindowConfigurationTest : public EventModelTest {
protected:
    // This workstation's event-window configurations after a new start on another connection.
    std::vector<TEventWindowConfiguration*> StoredAfterRestart(std::unique_ptr<TClient>& client,
                                                               bool* changed = nullptr) {
        // The old model goes before the new client is built, so what is found later was loaded
        // from the database. Every model pointer taken before this call is stale afterwards. The
        // client comes back through the reference because the caller must keep it as long as it
        // uses the returned configurations; on a second call the assignment replaces the previous
        // one.
        Root().Reset();
        client = std::make_unique<TClient>(OwnDatabase());
        client->InTransaction([&] {
            Root().Initialize(*client->Storage);
            // Read inside the transaction, straight after Initialize, so a non-empty running list
            // means the initialization itself changed something.
            if (changed) *changed = !client->Storage->GetTransaction().GetRunningList().IsEmpty();
        });
        std::vector<TEventWindowConfiguration*> found;
        TWindowConfigurationSet* windows = DesktopConfiguration->GetWindowConfigurations();
        // The set can hold other kinds of window configuration; the cast leaves those out.
        for (int32_t i = 0; i < windows->GetCount(); ++i)
            if (auto* events = dynamic_cast<TEventWindowConfiguration*>(windows->GetWindowConfiguration(i)))
                found.push_back(events);
        return found;
    }
};

} // namespace

// A new configuration takes its filter's name and both references, makes its two panes under that name,
// and keeps its switches; a later start finds all of it and writes nothing.
TEST_F(EventWindowConfigurationTest, ItKeepsItsFilterColumnsPanesAndSwitches) {
    Client->InTransaction([&] {
        TOBStorage* storage = Client->Storage;
        auto* filter = TModelObject::CreateInStorage<THardwareEventFilter>(storage, "Event window #2");
        auto* table = TModelObject::CreateInStorage<TTableDescriptor>(storage, "Event window #2");
        // The row descriptor hangs below the table, so finding it after the restart shows that the
        // nested reference was stored as well.
        table->SetRowDescriptor(
            TDataDescriptor::Create<THardwareEventDescriptor>(DataDescriptors, "Event window #2", nullptr));
        auto* events = TModelObject::Create<TEventWindowConfiguration>(
            DesktopConfiguration->GetWindowConfigurations(), "Event window #2");
        events->Initialize(filter, table);
        events->SetFormName("frmEventList");
        events->SetPhotoVerificationEnabled(true);
        events->SetPhotoVerificationSplitterPosition(120);
    });

    std::unique_ptr<TClient> later;
    // Starts as true, so the expectation below holds only if the helper really wrote false.
    bool changed = true;
    std::vector<TEventWindowConfiguration*> stored = StoredAfterRestart(later, &changed);
    EXPECT_FALSE(changed);
    ASSERT_EQ(stored.size(), 1u);
    TEventWindowConfiguration* events = stored[0];
    EXPECT_EQ(events->GetName(), "Event window #2");
    EXPECT_EQ(events->GetFormName(), "frmEventList");
    ASSERT_NE(events->GetHardwareEventFilter(), nullptr);
    EXPECT_EQ(events->GetHardwareEventFilter()->GetName(), "Event window #2");
    ASSERT_NE(events->GetTableDescriptor(), nullptr);
    EXPECT_NE(events->GetTableDescriptor()->GetRowDescriptor(), nullptr);
    EXPECT_TRUE(events->GetPhotoVerificationEnabled());
    // This switch was never set, so it must not follow the photo switch.
    EXPECT_FALSE(events->GetVideoVerificationEnabled());
    EXPECT_EQ(events->GetPhotoVerificationSplitterPosition(), 120);
    // Both panes carry the filter's name and have no owner: they are reached through the event
    // window's references.
    for (TWindowConfiguration* pane : {events->GetPhotoVerificationWindowConfiguration(),
                                       events->GetVideoVerificationWindowConfiguration()}) {
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->GetName(), "Event window #2");
        EXPECT_EQ(pane->GetOwner(), nullptr);
    }
    // The panes share a name, so only their identity shows that there are two of them.
    EXPECT_NE(events->GetPhotoVerificationWindowConfiguration(),
              events->GetVideoVerificationWindowConfiguration());
}

// A configuration stored without its panes gets them at the next start, once.
TEST_F(EventWindowConfigurationTest, AStartGivesMissingPanesOnce) {
    // Initialize is not called here, so this configuration has a name but neither filter nor
    // table.
    Client->InTransaction([&] {
        TModelObject::Create<TEventWindowConfiguration>(DesktopConfiguration->GetWindowConfigurations(),
                                                        "Event window #1");
    });
    // The UPDATE goes past the model straight to the table, so the model is dropped first and no
    // loaded configuration keeps the old references.
    Root().Reset();
    Client->Storage->GetConnection().Execute(
        "UPDATE \"EventWindowConfiguration\" SET \"PhotoVerificationWindowConfiguration\" = NULL, "
        "\"VideoVerificationWindowConfiguration\" = NULL");

    std::unique_ptr<TClient> later;
    // This start is expected to write the panes, so its change flag is not asked for.
    std::vector<TEventWindowConfiguration*> stored = StoredAfterRestart(later);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_NE(stored[0]->GetPhotoVerificationWindowConfiguration(), nullptr);
    ASSERT_NE(stored[0]->GetVideoVerificationWindowConfiguration(), nullptr);
    EXPECT_EQ(stored[0]->GetVideoVerificationWindowConfiguration()->GetName(), "Event window #1");
    // The id is copied by value because the next restart discards the model that this pane belongs
    // to.
    const TObjectId photo = stored[0]->GetPhotoVerificationWindowConfiguration()->GetObjectId();

    bool changed = true;
    stored = StoredAfterRestart(later, &changed);
    EXPECT_FALSE(changed);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_NE(stored[0]->GetPhotoVerificationWindowConfiguration(), nullptr);
    // An equal id shows that the second start loaded the same pane instead of making another.
    EXPECT_EQ(stored[0]->GetPhotoVerificationWindowConfiguration()->GetObjectId(), photo);
}
