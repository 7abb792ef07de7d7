#pragma once
// Operator commands stored as objects: a process that cannot reach the hardware (the desktop program)
// posts a call with its parameters, the controller service executes it and writes the outcome (state,
// message) back into the same object, and the poster follows it as changes of that object.
#include "core/model/ModelSet.h"
#include "rtl/Exception.h"

#include <array>
#include <string>

namespace kord {

enum TOMRemoteCallState : int32_t {
    rcsInitializing, // created, parameters being filled; not yet posted
    rcsPending,      // posted; waits for the controller service
    rcsExecuting,    // the controller service has started it
    rcsCompleted,    // finished successfully
    rcsFailed        // finished with an error; the message holds the reason
};
extern const std::array<const char*, 5> OMRemoteCallStateStrings;

extern int32_t _OMRemoteCall;
extern int32_t _OMRemoteCall_State;
extern int32_t _OMRemoteCall_Message;
extern int32_t _OMRemoteCall_MessageRest;
extern int32_t _OMRemoteCall_ManualDestruction;
extern int32_t _OMRemoteCall_SenderHostName;
extern int32_t _OMRemoteCall_DateTime;
extern int32_t _OMRemoteCall_SenderUserName;
extern int32_t _OMRemoteCallSet;

// Each of the two message fields holds this many characters.
constexpr size_t RemoteCallMessagePartLength = 255;

// Raised by the code that carries out a call, with the text the operator is to see in the failed call.
class EOMRemoteCallFailure : public Exception {
public:
    using Exception::Exception;
};

class TOBStorage;

class TOMRemoteCall : public TModelObject {
public:
    static void InitMetadata();

    TOMRemoteCallState GetState() const { return FState; }
    void SetState(TOMRemoteCallState state);
    // The two message fields joined.
    std::string GetMessage() const { return FMessage + FMessageRest; }
    // Keeps the first 510 characters (255 in each field); a longer text goes whole to the trace.
    void SetMessage(const std::string& text);
    bool GetManualDestruction() const { return FManualDestruction; }
    void SetManualDestruction(bool value);
    // Completed or failed.
    bool GetCompleted() const { return FState == rcsCompleted || FState == rcsFailed; }
    // The workstation that created the call (as it names itself).
    const std::string& GetSenderHostName() const { return FSenderHostName; }
    // The database login under which the call was posted: the identity the service checks rights of,
    // since the workstation name is only what the sender says it is.
    const std::string& GetSenderUserName() const { return FSenderUserName; }
    // When the call was posted, by the database server's clock.
    double GetDateTime() const { return FDateTime; }

    // Posts the call into the storage of DatabaseClient (or the given one): attaches it, stamps the
    // server's time and the logged-on operator, and hands it to RemoteCallCollection.
    void RegisterSelf();
    virtual void RegisterSelf(TOBStorage& storage);
    // The service's part: the base marks the call executing; concrete calls then do their work.
    virtual void Execute();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    friend class TRemoteCallTestAccess;

    TOMRemoteCallState FState = rcsInitializing;
    std::string FMessage;
    std::string FMessageRest;
    bool FManualDestruction = false;
    std::string FSenderHostName;
    double FDateTime = 0;
    std::string FSenderUserName;
};

// The root collection of remote calls and the executor's queue; it refers to calls, never owns them.
class TOMRemoteCallSet : public TModelSet {
public:
    static void InitMetadata();
    static TOMRemoteCallSet* Create(TModelObject* owner);

    TOMRemoteCall* GetOMRemoteCall(int32_t index) const { return GetItemsAs<TOMRemoteCall>(index); }
};

} // namespace kord
