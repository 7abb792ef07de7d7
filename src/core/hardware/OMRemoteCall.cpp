/*
 * Carries an operator command as a stored object from the process that posts it to the one that
 * executes it. The poster creates the call, which notes the workstation, and RegisterSelf attaches
 * it to a storage, stamps time and user and passes it to the collection of remote calls. State and
 * message are later changed through setters that notify only when a value really differs, which is
 * how progress becomes visible.
 */
#include "core/hardware/OMRemoteCall.h"

#include "core/database/OBClient.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "rtl/MiscServs.h"
#include "rtl/Trace.h"

namespace kord {

// Indexed by TOMRemoteCallState, so the order must follow the enumeration: rcsFailed is 4 and
// picks the last text.
const std::array<const char*, 5> OMRemoteCallStateStrings = {"rcsInitializing", "rcsPending", "rcsExecuting",
                                                             "rcsCompleted", "rcsFailed"};

int32_t _OMRemoteCall = -1;
int32_t _OMRemoteCall_State = -1;
int32_t _OMRemoteCall_Message = -1;
int32_t _OMRemoteCall_MessageRest = -1;
int32_t _OMRemoteCall_ManualDestruction = -1;
int32_t _OMRemoteCall_SenderHostName = -1;
int32_t _OMRemoteCall_DateTime = -1;
int32_t _OMRemoteCall_SenderUserName = -1;
int32_t _OMRemoteCallSet = -1;

static TAutoInitMetadata<TOMRemoteCall> OMRemoteCallMetadata;
static TAutoInitMetadata<TOMRemoteCallSet> OMRemoteCallSetMetadata;

void TOMRemoteCall::InitMetadata() {
    RegisterModelClass<TOMRemoteCall, TModelObject>(_OMRemoteCall, "TOMRemoteCall")
        .Integer(_OMRemoteCall_State, &TOMRemoteCall::FState, "FState")
        .String(_OMRemoteCall_Message, &TOMRemoteCall::FMessage, "FMessage")
        .String(_OMRemoteCall_MessageRest, &TOMRemoteCall::FMessageRest, "FMessageRest")
        .Boolean(_OMRemoteCall_ManualDestruction, &TOMRemoteCall::FManualDestruction, "FManualDestruction")
        .String(_OMRemoteCall_SenderHostName, &TOMRemoteCall::FSenderHostName, "FSenderHostName")
        .DateTime(_OMRemoteCall_DateTime, &TOMRemoteCall::FDateTime, "FDateTime")
        .String(_OMRemoteCall_SenderUserName, &TOMRemoteCall::FSenderUserName, "FSenderUserName");
}

void TOMRemoteCall::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FSenderHostName = GetGGWorkstationName();
}

void TOMRemoteCall::SetState(TOMRemoteCallState state) {
    if (SetField(_OMRemoteCall_State, FState, state)) DoChange(nmChanged);
}

// The byte length of the first count characters of UTF-8 text from start, so that a message is never cut
// inside a character.
static size_t Utf8Span(const std::string& text, size_t start, size_t count) {
    size_t end = start;
    for (size_t characters = 0; end < text.size() && characters < count; ++characters) {
        ++end;
        // Bytes of the form 10xxxxxx continue the character before them and are taken along with
        // it. For the bytes 61 C3 A9 and a count of 2, end goes to 1, then to 2 and on to 3, so
        // the result is 3 bytes for 2 characters.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return end - start;
}

void TOMRemoteCall::SetMessage(const std::string& text) {
    const size_t firstLength = Utf8Span(text, 0, RemoteCallMessagePartLength);
    const std::string first = text.substr(0, firstLength);
    // When the text fits into the first part, firstLength equals its size; substr then gives an
    // empty string, which also clears the rest of an earlier, longer message.
    const std::string rest =
        text.substr(firstLength, Utf8Span(text, firstLength, RemoteCallMessagePartLength));
    const bool firstChanged = SetField(_OMRemoteCall_Message, FMessage, first);
    const bool restChanged = SetField(_OMRemoteCall_MessageRest, FMessageRest, rest);
    // Compares bytes, not characters: 600 ASCII characters give 255 + 255 = 510, which is less
    // than 600, so the whole text is traced.
    if (first.size() + rest.size() < text.size())
        Trace("Remote call error message is truncated. Full error message:\n" + text, tlInformation);
    if (firstChanged || restChanged) DoChange(nmChanged);
}

void TOMRemoteCall::SetManualDestruction(bool value) {
    if (SetField(_OMRemoteCall_ManualDestruction, FManualDestruction, value)) DoChange(nmChanged);
}

void TOMRemoteCall::RegisterSelf() {
    RegisterSelf(DatabaseClient().GetStorage());
}

void TOMRemoteCall::RegisterSelf(TOBStorage& storage) {
    // The storage must be attached first, because the time and the user name below are read
    // through GetStorage().
    SetStorage(&storage);
    // Written without change records: the fields are saved with the new object.
    FDateTime = NowDateTime();
    // The local clock stays in use only for a storage that is not a TOBADOStorage; the server's
    // clock makes the times of calls from different workstations comparable.
    if (auto* database = dynamic_cast<TOBADOStorage*>(GetStorage()))
        FDateTime = database->GetServerDateTime();
    if (GetStorage()) FSenderUserName = GetStorage()->GetCurrentUserName();
    // Comes last, since the stamps above are assigned without SetField and must be in place when
    // the call is handed on.
    RemoteCallCollection().RegisterRemoteCall(*this);
}

void TOMRemoteCall::Execute() {
    SetState(rcsExecuting);
}

void TOMRemoteCallSet::InitMetadata() {
    RegisterClass<TOMRemoteCallSet, TModelSet>(_OMRemoteCallSet, "TOMRemoteCallSet");
}

TOMRemoteCallSet* TOMRemoteCallSet::Create(TModelObject* owner) {
    return TModelSet::Create<TOMRemoteCallSet>(owner, _OMRemoteCall, false);
}

} // namespace kord
