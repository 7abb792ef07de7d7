// A device search as a workstation runs it against the controller service: the workstation's searcher
// posts the search, the service listens on the host's network, records what announced itself and waits
// for the operator (manual) or applies it at once (automatic); the workstation follows the counters.
#include "core/hardware/DeviceSearcherProxy.h"
#include "service/DeviceSearchFixture.h"
#include "support/TestClient.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace kord;
using namespace kord::test;

namespace {

class DeviceSearchEndToEndTest : public DeviceSearchFixture {
protected:
    void SetUp() override {
        DeviceSearchFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Proxy = TDeviceSearcherProxy::Create();
    }
    void TearDown() override {
        Proxy.reset();
        DeviceSearchFixture::TearDown();
    }

    bool Start(TDeviceSearchMode mode) {
        return Host->StartSearchDevices(
            mode,
            [this](void*, int32_t searchCount, int32_t foundCount) {
                std::lock_guard lock(FMutex);
                FProgress = {searchCount, foundCount};
            },
            [this](void*) {
                std::lock_guard lock(FMutex);
                FCompleted = true;
            });
    }
    bool ProgressAtMaximum() {
        return WaitFor(
            [&] {
                std::lock_guard lock(FMutex);
                return FProgress.first > 0 && FProgress.first == FProgress.second;
            },
            std::chrono::seconds(60));
    }
    bool Completed() {
        return WaitFor(
            [&] {
                std::lock_guard lock(FMutex);
                return FCompleted;
            },
            std::chrono::seconds(60));
    }
    TCheckedDevice* Record(const std::string& serial) { return CheckedDevices->FindDeviceBySerial(serial); }

    std::shared_ptr<TDeviceSearcherProxy> Proxy;
    std::mutex FMutex;
    std::pair<int32_t, int32_t> FProgress{0, 0};
    bool FCompleted = false;
};

TEST_F(DeviceSearchEndToEndTest, AManualSearchCreatesTheNewControllerAndMatchesTheKnownOne) {
    ASSERT_TRUE(Start(dsmManual));
    // A second search of the same workstation waits for the first to be finished.
    EXPECT_FALSE(Start(dsmManual));
    ASSERT_TRUE(ProgressAtMaximum());
    ASSERT_TRUE(Seen([&] { return Record(NewSerial) && Record(KnownSerial); }));
    {
        std::lock_guard lock(Workstation->Storage());
        EXPECT_TRUE(Record(NewSerial)->GetShouldCreate());
        EXPECT_EQ(Record(NewSerial)->GetCorrespondDevice(), nullptr);
        EXPECT_EQ(Record(NewSerial)->GetPort(), Workstation->HostPort("Ethernet"));
        EXPECT_FALSE(Record(KnownSerial)->GetShouldCreate());
        EXPECT_EQ(Record(KnownSerial)->GetCorrespondDevice(), Known);
    }
    EXPECT_EQ(Proxy->GetCall()->GetPhase(), spUserEditing);

    Host->ApplyFoundCheckedDevices();
    ASSERT_TRUE(Completed());
    Host->FinishSearching();
    ASSERT_TRUE(Seen([&] { return DeviceWithSerial(NewSerial) != nullptr; }));
    TObjectId created, known;
    int32_t createdPorts = 0;
    {
        std::lock_guard lock(Workstation->Storage());
        EXPECT_EQ(DevicesWithSerial(NewSerial), 1);
        EXPECT_EQ(DevicesWithSerial(KnownSerial), 1);
        EXPECT_EQ(Record(NewSerial), nullptr);
        EXPECT_EQ(Record(KnownSerial), nullptr);
        EXPECT_EQ(Proxy->GetCall()->GetState(), rcsCompleted);
        created = DeviceWithSerial(NewSerial)->GetObjectId();
        createdPorts = DeviceWithSerial(NewSerial)->GetPorts()->GetCount();
        known = Known->GetObjectId();
    }
    EXPECT_GT(createdPorts, 0);

    // A client that never loaded them finds the new controller with its ports and the known one as it
    // was.
    std::ifstream admin(Process->AdminPasswordFile());
    std::string user, password;
    std::getline(admin, user);
    std::getline(admin, password);
    TClient second(ConnectionString(), user, password);
    ASSERT_NE(second.Storage, nullptr);
    std::lock_guard lock(*second.Storage);
    auto* newOne = dynamic_cast<TDevice*>(second.Storage->GetObject(created));
    ASSERT_NE(newOne, nullptr);
    EXPECT_EQ(newOne->GetSerial(), NewSerial);
    EXPECT_EQ(newOne->GetTypeCode(), 577);
    EXPECT_EQ(newOne->GetPorts()->GetCount(), createdPorts);
    ASSERT_NE(newOne->GetConnectedPort(), nullptr);
    EXPECT_EQ(newOne->GetConnectedPort()->GetName(), "Ethernet");
    auto* knownOne = dynamic_cast<TDevice*>(second.Storage->GetObject(known));
    ASSERT_NE(knownOne, nullptr);
    EXPECT_EQ(knownOne->GetName(), "Tessornet_01");
    EXPECT_EQ(knownOne->GetSerial(), KnownSerial);
}

TEST_F(DeviceSearchEndToEndTest, FinishingWithoutApplyingEndsTheSearchOnTheService) {
    ASSERT_TRUE(Start(dsmManual));
    ASSERT_TRUE(ProgressAtMaximum());
    Host->FinishSearching();
    ASSERT_TRUE(Seen([&] { return Proxy->GetCall()->GetState() == rcsCompleted; }))
        << Proxy->GetCall()->GetState() << " " << Proxy->GetCall()->GetMessage();
    {
        std::lock_guard lock(Workstation->Storage());
        EXPECT_EQ(DeviceWithSerial(NewSerial), nullptr);
        // The new controller stays discovered; the record of the known one goes with the search.
        EXPECT_NE(Record(NewSerial), nullptr);
    }
    EXPECT_TRUE(Seen([&] { return Record(KnownSerial) == nullptr; }));
    // The service is free for the next search.
    {
        std::lock_guard lock(FMutex);
        FProgress = {0, 0};
    }
    ASSERT_TRUE(Start(dsmManual));
    EXPECT_TRUE(ProgressAtMaximum());
    EXPECT_TRUE(Seen([&] { return Proxy->GetCall()->GetPhase() == spUserEditing; }));
    Host->FinishSearching();
}

TEST_F(DeviceSearchEndToEndTest, AnAutomaticSearchAppliesWhatItFound) {
    ASSERT_TRUE(Start(dsmAutomatic));
    // Nobody is asked: the search ends by itself.
    ASSERT_TRUE(Completed());
    Host->FinishSearching();
    EXPECT_TRUE(Seen([&] { return DevicesWithSerial(NewSerial) == 1 && !Record(KnownSerial); }));
    std::lock_guard lock(Workstation->Storage());
    EXPECT_EQ(DevicesWithSerial(KnownSerial), 1);
}

} // namespace
