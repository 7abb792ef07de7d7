/*
 * Runs remote calls through a real database with separate clients, so what one posts has to be
 * saved and then read by another. The first test posts from a second process, the others from a
 * second connection in the same process. Calls are read back through the collection's enumerator,
 * which applies the age limit, and the last test watches a purge made by one client arrive in the
 * objects of another.
 */
#include "support/TestClient.h"

#include "core/hardware/RemoteCallCollection.h"
#include "rtl/MiscServs.h"

#include <cmath>

using namespace kord;
using namespace kord::test;

namespace kord {
// Stands in for a call posted long ago.
class TRemoteCallTestAccess {
public:
    // Writes the field directly, so a test can date a call to a moment of its choice.
    static void SetDateTime(TOMRemoteCall& call, double value) { call.FDateTime = value; }
};
} // namespace kord

namespace {

class RemoteCallStorageTest : public StorageTest {
protected:
    // name -> state, message, sender, operator, of the calls the enumerator gives.
    struct TSeen {
        std::string Name, Message, Host, User;
        TOMRemoteCallState State;
        double DateTime;
    };
    // Copies the values out while the transaction is open, so the result does not depend on the
    // call objects afterwards. A maxAge of 0 lists calls of any age; other values are seconds.
    static std::vector<TSeen> Calls(TClient& client, int32_t maxAge) {
        std::vector<TSeen> seen;
        TAdoRemoteCallCollection collection(false, "Tessornet_01");
        client.InTransaction([&] {
            auto calls = collection.GetEnumerator(*client.Storage, _OMRemoteCall, maxAge);
            while (calls->MoveNext()) {
                const TOMRemoteCall* call = calls->GetRemoteCall();
                seen.push_back({call->GetName(), call->GetMessage(), call->GetSenderHostName(),
                                call->GetSenderUserName(), call->GetState(), call->GetDateTime()});
            }
        });
        return seen;
    }
};

TEST_F(RemoteCallStorageTest, ACallPostedByOneWorkstationIsReadByAnotherWithItsSenderAndServerTime) {
    TClient reader(ConnectionString());
    // 313 characters: more than the 255 that fit in the first part of a message, but below the
    // limit of 510. The text has to come back whole from both parts.
    const std::string message = std::string(300, 'x') + " Tessornet_01";
    // The assert comes before the reading, because without a successful client process there is no
    // call to find.
    ASSERT_TRUE(ClientProcessSucceeded(StartTestProgram(
        "kord_remote_call_client", {ConnectionString(), "tester", "secret", "Door command", message})));

    double serverNow = 0;
    reader.InTransaction([&] { serverNow = reader.Storage->GetServerDateTime(); });
    const auto calls = Calls(reader, 600);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Name, "Door command");
    EXPECT_EQ(calls[0].State, rcsPending);
    EXPECT_EQ(calls[0].Message, message.substr(0, 510));
    // The posting process ran on this same computer, so its workstation name equals the local one.
    EXPECT_EQ(calls[0].Host, GetGGWorkstationName());
    EXPECT_EQ(calls[0].User, "tester");
    // Times are counted in days, so the difference is multiplied by 86400 to get seconds. Up to a
    // minute either way is accepted.
    EXPECT_LT(std::abs(serverNow - calls[0].DateTime) * 86400, 60);
}

TEST_F(RemoteCallStorageTest, TheAgeLimitCountsByTheServersClockAndZeroMeansNoLimit) {
    TClient poster(ConnectionString());
    poster.InTransaction([&] {
        for (const auto& [name, daysAgo] :
             {std::pair{"Device synchronization", 0.0}, {"Device search", 1.0}}) {
            auto* call = TModelObject::Create<TOMRemoteCall>(nullptr, name);
            call->SetState(rcsPending);
            call->RegisterSelf(*poster.Storage);
            // Shifts the call back from the time it already carries, not from this computer's
            // clock. It happens before the transaction ends, so the shifted time is the one saved.
            TRemoteCallTestAccess::SetDateTime(*call, call->GetDateTime() - daysAgo);
        }
    });
    TClient reader(ConnectionString());
    auto names = [&](int32_t maxAge) {
        std::vector<std::string> result;
        for (const auto& call : Calls(reader, maxAge))
            result.push_back(call.Name);
        return result;
    };
    EXPECT_EQ(names(0), (std::vector<std::string>{"Device synchronization", "Device search"}));
    // An hour leaves out the call dated one day back; the two days of the next check include it
    // again.
    EXPECT_EQ(names(3600), (std::vector<std::string>{"Device synchronization"}));
    EXPECT_EQ(names(2 * 86400), (std::vector<std::string>{"Device synchronization", "Device search"}));
}

TEST_F(RemoteCallStorageTest, TheServicesPurgeIsSavedAndSeenByTheWorkstation) {
    TClient desktop(ConnectionString());
    TOMRemoteCall *done = nullptr, *open = nullptr;
    desktop.InTransaction([&] {
        done = TModelObject::Create<TOMRemoteCall>(nullptr, "Door command");
        done->RegisterSelf(*desktop.Storage);
        done->SetState(rcsCompleted);
        open = TModelObject::Create<TOMRemoteCall>(nullptr, "Device synchronization");
        open->SetState(rcsExecuting);
        open->RegisterSelf(*desktop.Storage);
    });
    // The test goes on using this object outside the transaction that made it, while another
    // client changes the stored call, so it is kept alive until the end.
    TKeepAlive keepOpen(open);
    const TObjectId openId = open->GetObjectId();

    TClient service(ConnectionString());
    TAdoRemoteCallCollection collection(true, "Tessornet_01");
    // The first purge of a service: the completed call is deleted, while the executing one is
    // marked as failed and stays.
    service.InTransaction([&] { collection.DeleteCompletedCalls(*service.Storage); });
    // The desktop did not change the state itself. It has to receive the service's saved change,
    // so the check waits for it.
    EXPECT_TRUE(WaitInStorage(*desktop.Storage, [&] { return open->GetState() == rcsFailed; }));
    const auto calls = Calls(service, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Name, "Device synchronization");
    EXPECT_EQ(calls[0].State, rcsFailed);
    EXPECT_NE(desktop.Storage->FindObject(openId), nullptr);
}

} // namespace
