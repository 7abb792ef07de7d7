// The controller service's part for the card-call tests: connects, installs an activation server that
// reports progress and the outcome the test asks for, waits for the posted card activation call and
// carries it out in the steps a real server commits them (start, progress, completion).
//   kord_card_service CONNECTION OUTCOME GO_FILE CONTROLLER_ID...
// The completion waits until GO_FILE exists, so that the poster sees the progress first.
// OUTCOME: "success" (every controller served), "partial" (the server reports success but the first
// controller timed out), "failure" (the server reports failure).
#include "core/database/ADOClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/CardActivationCall.h"
#include "core/events/FailedController.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/ModelSet.h"
#include "support/InTransaction.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace kord;

namespace {

class TServiceActivator : public ICardActivator {
public:
    TServiceActivator(TOBStorage& storage, std::string outcome, std::vector<TDevice*> controllers)
        : Storage(storage), Outcome(std::move(outcome)), Controllers(std::move(controllers)) {}

    bool Activate(TOBSet* cards, TCardProgressEvent progress, TCardCompleteEvent complete) override {
        Total = cards->GetCount();
        Progress = std::move(progress);
        Complete = std::move(complete);
        Progress(this, Total, 0);
        return true;
    }
    void Cancel() override {}
    void GetFailedControllers(TOBSet* set) override {
        set->Clear();
        if (Outcome == "partial" && !Controllers.empty())
            set->Add(TFailedController::Create(&Storage, Controllers.front(), ccftTimeout));
    }

    TOBStorage& Storage;
    std::string Outcome;
    std::vector<TDevice*> Controllers;
    int32_t Total = 0;
    TCardProgressEvent Progress;
    TCardCompleteEvent Complete;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: kord_card_service CONNECTION OUTCOME GO_FILE CONTROLLER_ID...\n";
        return 2;
    }
    try {
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect("tester", "secret");
        std::vector<TDevice*> controllers;
        test::InTransaction(*storage, [&] {
            for (int i = 4; i < argc; ++i)
                controllers.push_back(storage->GetObjectAs<TDevice>(TObjectId(std::stoll(argv[i]))));
        });
        auto server = std::make_shared<TServiceActivator>(*storage, argv[2], controllers);
        SetCardActivator(server);

        TAdoRemoteCallCollection collection(true, "Tessornet_01");
        TCardActivationCall* call = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!call && std::chrono::steady_clock::now() < deadline) {
            test::InTransaction(*storage, [&] {
                auto calls = collection.GetEnumerator(*storage, _CardActivationCall, 0);
                while (!call && calls->MoveNext())
                    if (calls->GetRemoteCall()->GetState() == rcsPending)
                        call = dynamic_cast<TCardActivationCall*>(calls->GetRemoteCall());
                if (call) call->Execute();
            });
            if (!call) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!call) throw std::runtime_error("no pending card activation call");
        TKeepAlive keepCall(call);
        test::InTransaction(*storage, [&] { server->Progress(server.get(), server->Total, server->Total); });
        const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(argv[3]) && std::chrono::steady_clock::now() < waitUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        test::InTransaction(*storage, [&] { server->Complete(server.get(), server->Outcome != "failure"); });
        SetCardActivator(nullptr);
    } catch (const std::exception& e) {
        std::cerr << "kord_card_service: " << e.what() << std::endl;
        SetCardActivator(nullptr);
        return 1;
    }
    return 0;
}
