// A workstation for the remote-call tests: connects and posts one pending call with a message, as the
// desktop program posts an operator command.
//   kord_remote_call_client CONNECTION USER PASSWORD NAME MESSAGE
#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/OMRemoteCall.h"

#include <iostream>

using namespace kord;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: kord_remote_call_client CONNECTION USER PASSWORD NAME MESSAGE\n";
        return 2;
    }
    try {
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect(argv[2], argv[3]);
        TOBTransactionScope scope(*storage);
        auto* call = TModelObject::Create<TOMRemoteCall>(nullptr, argv[4]);
        call->SetMessage(argv[5]);
        call->SetState(rcsPending);
        call->RegisterSelf(*storage);
        scope.Commit();
    } catch (const std::exception& e) {
        std::cerr << "kord_remote_call_client: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
