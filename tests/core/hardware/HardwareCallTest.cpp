/*
 * Follows hardware remote calls from posting to execution: special commands, memory usage, printer
 * lists and device searches. A test posts or creates a call, and Execute then switches device
 * management on and runs it in a transaction. The outcome is read from the call's state and
 * results and from what the test driver or searcher recorded. A search outlasts its Execute: the
 * call stays executing until the searcher's callbacks or a phase set by the operator move it on.
 * The management flag and the searcher procedure are shared settings, which TearDown puts back.
 */
#include "support/ModelFixture.h"

#include "RemoteCallTestAccess.h"
#include "TestControllerDriver.h"
#include "TestDeviceDriver.h"
#include "core/hardware/Blob.h"
#include "core/hardware/CalculateDeviceMemoryUsageRemoteCall.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/DeviceSearchingRemoteCall.h"
#include "core/hardware/DeviceSpecialCommandCall.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/hardware/PrinterRequestRemoteCall.h"
#include "core/hardware/RemoteCallCollection.h"

#include <cstdlib>

using namespace kord;
using namespace kord::test;

namespace {

// A controller driver whose memory figures the memory-usage call reads.
class TMeasuringControllerDriver : public TTestControllerDriver {
public:
    using TTestControllerDriver::TTestControllerDriver;
    // Writes fixed figures, different for cards and timezones, so that a mix-up of the two records
    // would show in the test.
    void CalculateMemoryUsage(TDevice*, TDeviceMemoryUsageObject* usage) override {
        usage->SetCardsUsage({8192, 17});
        usage->SetTimezonesUsage({64, 3});
    }
};

// A searcher of the controller service, driven by the test through the callbacks it was given.
class TTestSearcher : public IDeviceSearcher {
public:
    // Records the request and keeps both callbacks, so that the test decides when progress and
    // completion are reported. A false result tells the call that the search was refused.
    bool StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                        TSearchCompleteEvent complete) override {
        Started.emplace_back(host, mode);
        Progress = std::move(progress);
        Complete = std::move(complete);
        return !Busy;
    }
    // Applying and finishing are only counted; the tests use the counts to see whether the call
    // passed the operator's step on.
    void ApplyCheckedDevices() override { ++Applied; }
    void FinishSearching() override { ++Finished; }
    THost* SearchHost() const override { return nullptr; }

    std::vector<std::pair<THost*, TDeviceSearchMode>> Started;
    TSearchProgressEvent Progress;
    TSearchCompleteEvent Complete;
    int Applied = 0;
    int Finished = 0;
    bool Busy = false;
};

class HardwareCallTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] { Devices = NewCollection<TDeviceSet>(false, _Device); });
    }
    void TearDown() override {
        EnableDeviceManagement = false;
        // The tests install lambdas that capture a local searcher by reference. Those locals are
        // gone once the test body returns, so the procedure must not stay installed.
        SetRequestSearcherProc(nullptr);
        Devices = nullptr;
        ModelTest::TearDown();
    }

    // The calls of the class posted so far.
    template <class T>
    std::vector<T*> Posted(int32_t classId) {
        // The pointers are used after the collection and its enumerator are gone, so the calls
        // must not belong to either. The cast gives null for a call of another class, so the class
        // id passed in has to match T.
        std::vector<T*> calls;
        TAdoRemoteCallCollection collection(false, "Tessornet_01");
        auto posted = collection.GetEnumerator(*Storage, classId, 0);
        while (posted->MoveNext())
            calls.push_back(dynamic_cast<T*>(posted->GetRemoteCall()));
        return calls;
    }

    // Runs the call as the controller service's executor does: in a transaction of its own.
    void Execute(TOMRemoteCall* call) {
        // The flag stays on after the call, so a test that goes on to play the desktop has to
        // switch it off itself.
        EnableDeviceManagement = true;
        InTransaction([&] { call->Execute(); });
    }

    std::shared_ptr<TTestDeviceDriver> Driver = std::make_shared<TTestDeviceDriver>();
};

TEST_F(HardwareCallTest, ASpecialCommandCarriesItsDataInABlobToTheDriverAndItsBlobGoesWithIt) {
    TDevice* device = nullptr;
    TDevice* withoutDriver = nullptr;
    InTransaction([&] {
        // Two devices that differ in having a driver, since posting must work for both and only
        // execution depends on the driver.
        device = TDevice::Create(Devices, "Tessornet_01", Driver, nullptr, 1, 1, 0x0105);
        withoutDriver = TDevice::Create(Devices, "Tessornet_02", nullptr, nullptr, 2, 2, 0x0105);
    });
    // The desktop posts; the service carries out.
    InTransaction([&] {
        device->SpecialCommand(4, {0x01, 0x02, 0x03});
        withoutDriver->SpecialCommand(1, {});
    });
    auto calls = Posted<TDeviceSpecialCommandCall>(_DeviceSpecialCommandCall);
    ASSERT_EQ(calls.size(), 2u);
    TDeviceSpecialCommandCall* call = calls[0];
    EXPECT_EQ(call->GetName(), "Special command");
    EXPECT_EQ(call->GetState(), rcsPending);
    EXPECT_EQ(call->GetData(), (std::vector<uint8_t>{0x01, 0x02, 0x03}));
    // The call keeps only the id of the blob holding the data. A count of 1 makes this call its
    // only user, which is why the blob can go with it at the end.
    auto* blob = Storage->GetObjectAs<TBlob>(call->GetDataId());
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetDataRefCount(), 1);
    // Posting alone must not touch the driver.
    EXPECT_TRUE(Driver->Commands.empty());

    Execute(call);
    EXPECT_EQ(Driver->Commands, (std::vector<TTestDeviceDriver::TCommand>{{device, 4, {0x01, 0x02, 0x03}}}));
    EXPECT_EQ(call->GetState(), rcsCompleted);

    // A device without a driver leaves its call pending and reaches nothing.
    Execute(calls[1]);
    EXPECT_EQ(calls[1]->GetState(), rcsPending);
    // Still the one command of the first device.
    EXPECT_EQ(Driver->Commands.size(), 1u);

    // The id is read before Destroy, because the call must not be used afterwards.
    const TObjectId blobId = call->GetDataId();
    InTransaction([&] { call->Destroy(); });
    EXPECT_EQ(Storage->FindObject(blobId), nullptr);
}

TEST_F(HardwareCallTest, AFirmwareUpdateOfAnUnknownOperatorIsRefusedAndNeverReachesTheDriver) {
    TDevice* device = nullptr;
    InTransaction([&] { device = TDevice::Create(Devices, "Tessornet_01", Driver, nullptr, 1, 1, 0x0105); });
    InTransaction([&] { device->SpecialCommand(SpecialCommandUpdateFirmware, {0xDE, 0xAD}); });
    auto* call = Posted<TDeviceSpecialCommandCall>(_DeviceSpecialCommandCall).at(0);
    // The sender is replaced after posting, so the check has to go by the name the call carries
    // when it is executed.
    TRemoteCallTestAccess::SetSenderUser(*call, "intruder");
    EXPECT_EQ(MessageOf([&] { Execute(call); }),
              "The firmware of Tessornet_01 may be updated only by an operator with the hardware permission; "
              "\"intruder\" has none");
    // The refusal is raised before the command is passed on, so the driver has recorded nothing.
    EXPECT_TRUE(Driver->Commands.empty());
}

TEST_F(HardwareCallTest, MemoryUsageIsAskedOfTheControllersDriversOnly) {
    auto measuring = std::make_shared<TMeasuringControllerDriver>(20, "Dravo62");
    TController* measured = nullptr;
    TController* unmanaged = nullptr;
    TCalculateDeviceMemoryUsageRemoteCall* call = nullptr;
    InTransaction([&] {
        // This device is not a controller. It carries the ports of the two controllers and is also
        // chosen below, to show that it gets no usage record.
        TDevice* plain = TDevice::Create(Devices, "Tessornet_01", Driver, nullptr, 1, 1, 0x0105);
        measured = TController::Create(nullptr, "Tessornet_02", measuring, TPort::Create(plain, "RS 485"), 2,
                                       2, 0x0105);
        unmanaged = TController::Create(nullptr, "Tessornet_03", nullptr, TPort::Create(plain, "RS 485"), 3,
                                        3, 0x0105);
        TModelSet* chosen = NewCollection(false, _Device);
        chosen->Add(plain);
        chosen->Add(measured);
        chosen->Add(unmanaged);
        call = TModelObject::Create<TCalculateDeviceMemoryUsageRemoteCall>(nullptr, "");
        call->SetStorage(Storage.get());
        // Prepares one record for each chosen controller, with or without a driver, which makes 2
        // records for 3 devices. The figures are filled in only on execution.
        call->CalculateMemoryUsage(*chosen);
    });
    ASSERT_EQ(call->GetUsageObjects()->GetCount(), 2);
    EXPECT_EQ(call->GetState(), rcsPending);
    EXPECT_EQ(call->GetUsageObjects()->GetDeviceMemoryUsageObject(0)->GetDevice(), measured);
    // A record whose device has no driver keeps its values.
    InTransaction([&] { call->GetUsageObjects()->GetItemByDevice(unmanaged)->SetCardsUsage({5, 4}); });

    Execute(call);
    // A controller without a driver does not hold this call back, unlike a special command, which
    // stays pending.
    EXPECT_EQ(call->GetState(), rcsCompleted);
    EXPECT_EQ(call->GetUsageObjects()->GetItemByDevice(measured)->GetCardsUsage(),
              (TResourceUsageRecord{8192, 17}));
    EXPECT_EQ(call->GetUsageObjects()->GetItemByDevice(measured)->GetTimezonesUsage(),
              (TResourceUsageRecord{64, 3}));
    EXPECT_EQ(call->GetUsageObjects()->GetItemByDevice(unmanaged)->GetCardsUsage(),
              (TResourceUsageRecord{5, 4}));
}

TEST_F(HardwareCallTest, WithoutAReachableCupsServerThePrinterListIsEmptyAndTheCallCompletes) {
    ::setenv("CUPS_SERVER", "/nonexistent/kord-test-cups.sock", 1);
    TPrinterRequestRemoteCall* call = nullptr;
    InTransaction([&] {
        call = TModelObject::Create<TPrinterRequestRemoteCall>(nullptr, "");
        call->SetStorage(Storage.get());
        // An old entry is put in first, so that an empty list proves the call cleared it rather
        // than never having filled it.
        TModelObject::Create<TModelObject>(call->GetItems(), "Stale printer");
        call->SetState(rcsPending);
    });
    Execute(call);
    ::unsetenv("CUPS_SERVER");
    // An unreachable server counts as an empty answer, not as a failure of the call.
    EXPECT_EQ(call->GetState(), rcsCompleted);
    EXPECT_EQ(call->GetItems()->GetCount(), 0);
}

TEST_F(HardwareCallTest, ASearchRunsThroughItsPhasesAsTheSearcherAndTheOperatorDriveIt) {
    THost* host = nullptr;
    TDeviceSearchingRemoteCall* call = nullptr;
    InTransaction([&] {
        host = THost::Create(Devices, "Tessornet_01", Driver, nullptr, 0, 0, -1);
        call = TModelObject::Create<TDeviceSearchingRemoteCall>(nullptr, "Searching devices");
        call->SetStorage(Storage.get());
        call->SetDevice(host);
        call->SetMode(dsmManual);
        // The call is created directly instead of being posted, so the test puts it into the
        // pending state itself.
        call->SetState(rcsPending);
    });
    // No searcher in the service: the call fails.
    EXPECT_EQ(MessageOf([&] { Execute(call); }), "No device searcher is available");
    // The error leaves the state alone; marking a call as failed is up to whoever runs it.
    EXPECT_EQ(call->GetState(), rcsPending);

    auto searcher = std::make_shared<TTestSearcher>();
    SetRequestSearcherProc([&](THost*) { return searcher; });
    Execute(call);
    ASSERT_EQ(searcher->Started.size(), 1u);
    EXPECT_EQ(searcher->Started[0], std::make_pair(host, dsmManual));
    EXPECT_EQ(call->GetPhase(), spSearching);
    // Execute only starts the search, so the call is not completed when it returns.
    EXPECT_EQ(call->GetState(), rcsExecuting);

    struct TStep {
        int32_t Search, Found;
        TSearchPhase Phase;
    };
    // Equal counts (0 and 0 too) hand the found devices to the operator.
    for (const TStep& step :
         {TStep{0, 0, spUserEditing}, TStep{5, 2, spUserEditing}, TStep{5, 5, spUserEditing}}) {
        // The first step already brings the phase to user editing, so 5 searched and 2 found shows
        // that unequal counts do not take it back.
        InTransaction([&] { searcher->Progress(host, step.Search, step.Found); });
        EXPECT_EQ(call->GetSearchCount(), step.Search);
        EXPECT_EQ(call->GetFoundCount(), step.Found);
        EXPECT_EQ(call->GetPhase(), step.Phase);
    }

    // The operator's apply, as it arrives from the desktop: only the managing process reacts.
    auto apply = [&] {
        // Setting the phase only stores it; FieldChanged is then called by hand, as the notice of
        // a change that came from elsewhere, and the reaction hangs on that notice.
        InTransaction([&] { call->SetPhase(spApplying); });
        call->FieldChanged(_DeviceSearchingRemoteCall_Phase);
    };
    EnableDeviceManagement = false;
    apply();
    EXPECT_EQ(call->GetPhase(), spApplying);
    EXPECT_EQ(searcher->Applied, 0);
    EnableDeviceManagement = true;
    // The phase is already spApplying from the first attempt, so what differs now is the
    // management flag. The searcher applies once, the counts go back from 5 and 5 to 0, and
    // searching resumes.
    apply();
    EXPECT_EQ(call->GetPhase(), spSearching);
    EXPECT_EQ(call->GetSearchCount(), 0);
    EXPECT_EQ(call->GetFoundCount(), 0);
    EXPECT_EQ(searcher->Applied, 1);

    // The searcher's own completion ends the call, without any step of the operator.
    InTransaction([&] { searcher->Complete(host); });
    EXPECT_EQ(call->GetPhase(), spComplete);
    EXPECT_EQ(call->GetState(), rcsCompleted);
}

TEST_F(HardwareCallTest, TheOperatorsFinishEndsTheSearchOnTheServiceAndARefusedSearchFails) {
    THost* host = nullptr;
    std::vector<TDeviceSearchingRemoteCall*> calls;
    auto searcher = std::make_shared<TTestSearcher>();
    SetRequestSearcherProc([&](THost*) { return searcher; });
    InTransaction([&] {
        host = THost::Create(Devices, "Tessornet_01", Driver, nullptr, 0, 0, -1);
        for (int i = 0; i < 2; ++i) {
            auto* call = TModelObject::Create<TDeviceSearchingRemoteCall>(nullptr, "Searching devices");
            call->SetStorage(Storage.get());
            call->SetDevice(host);
            call->SetState(rcsPending);
            calls.push_back(call);
        }
    });
    EnableDeviceManagement = true;
    Execute(calls[0]);
    // The searcher runs a search already: the second call fails instead of waiting for good.
    searcher->Busy = true;
    // The searcher's false result becomes an error here, since no callback would ever come to end
    // this call.
    EXPECT_EQ(MessageOf([&] { Execute(calls[1]); }), "Device search is already running");
    // as the executor leaves a call that raised
    InTransaction([&] { calls[1]->SetState(rcsFailed); });

    auto finish = [&](TDeviceSearchingRemoteCall* call) {
        // The operator ends a search by setting the final phase, and the notice that follows makes
        // the service act on it.
        InTransaction([&] { call->SetPhase(spComplete); });
        call->FieldChanged(_DeviceSearchingRemoteCall_Phase);
    };
    // Only the call whose search runs ends it.
    finish(calls[1]);
    // The failed call shares its host and searcher with the running one, so finishing it must not
    // stop the other call's search.
    EXPECT_EQ(searcher->Finished, 0);
    finish(calls[0]);
    EXPECT_EQ(searcher->Finished, 1);
    // The finish completes the call by itself; the searcher's completion callback was never
    // invoked.
    EXPECT_EQ(calls[0]->GetState(), rcsCompleted);
}

} // namespace
