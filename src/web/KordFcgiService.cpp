#include "web/KordFcgiService.h"

#include "core/database/OBClient.h"
#include "core/hardware/Controller.h"
#include "core/hardware/HardwareRemoteCall.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Reader.h"
#include "core/settings/WebAccess.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"
#include "web/JsonWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <unordered_set>
#include <vector>

namespace kord {

namespace {

// A refused request: its HTTP status and the text of its JSON error body.
struct EWebRequest {
    int Status;
    std::string Text;
    std::string Header; // a further header line, without its line end
};

const char* WebStatusReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

[[noreturn]] void WebNotFound(const std::string& text) {
    throw EWebRequest{404, text, {}};
}

// The window notifier's lock, the database-client lock, then the storage lock: the order of every thread
// that reads the model (a read that asks the database, such as the calls under way, takes the first too).
class TWebModelLock {
public:
    TWebModelLock() {
        if (FClient.Locked()) {
            FStorage = &DatabaseClient().GetStorage();
            FStorage->LockStorage();
        }
    }
    ~TWebModelLock() {
        if (FStorage) FStorage->UnlockStorage();
    }
    TWebModelLock(const TWebModelLock&) = delete;
    TWebModelLock& operator=(const TWebModelLock&) = delete;
    // Raises 503 when the service has no database.
    void Check() const {
        if (!FStorage || !WebAccesses || !Devices)
            throw EWebRequest{503, "The database is not connected", {}};
    }
    TOBStorage& Storage() const { return *FStorage; }

private:
    TWindowNotifierLock FNotifications;
    TDatabaseClientLock FClient;
    TOBStorage* FStorage = nullptr;
};

// A login as the trace shows it: what a client sent, so no control character gets into the trace and a
// long one is cut.
std::string WebTraceLogin(const std::string& login) {
    std::string text;
    for (const char c : login.substr(0, 64)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            text += std::string("\\") + c;
        else if (byte < 0x20 || byte == 0x7F)
            text += '?';
        else
            text += c;
    }
    return "\"" + text + (login.size() > 64 ? "...\"" : "\"");
}

TWebAccess* FindWebAccess(const std::string& user) {
    return dynamic_cast<TWebAccess*>(WebAccesses->GetItemByName(user));
}

bool WebDevicePermitted(const TWebAccess& account, const TDevice& device) {
    return account.GetClassPermitted(_Device) || device.IsIndirectMemberOf(account.GetPermittedObjects());
}

std::optional<int64_t> WebParseInt64(std::string_view text) {
    int64_t value = 0;
    const auto* end = text.data() + text.size();
    if (text.empty()) return std::nullopt;
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

std::vector<std::string> WebSplitCommas(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

bool WebSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Object identifiers in answers: the signed 64-bit form of the database; 0 for none.
int64_t WebObjectId(const TOBPersistent* object) {
    return object ? object->GetObjectId().Value : 0;
}

// The element identifier of what an element is wired to: an access point's index, -1 for anything else.
int64_t GetConnectedObjectId(const TModelObject* object) {
    if (const auto* point = dynamic_cast<const TPhysicalAccessPoint*>(object)) return point->GetDeviceIndex();
    return -1;
}

// The controllers with a call under way, read once for an answer however many controllers it lists (a
// read per controller would hold the model's locks for as many reads).
class TWebBusyElements {
public:
    bool Contains(const THandledElement& element) {
        if (!FRead) {
            FBusy = GetBusyHandledElements(element.GetStorage());
            FRead = true;
        }
        return FBusy.count(&element) > 0;
    }

private:
    bool FRead = false;
    std::unordered_set<const THandledElement*> FBusy;
};

const char* DeviceStateToString(const TController& controller, TWebBusyElements& busy) {
    if (!controller.GetEnabled() || controller.GetInquiredState() != isNormal) return "Disconnect";
    if (busy.Contains(controller)) return "Busy";
    static constexpr std::array<const char*, 5> states = {"Init", "Load", "Normal", "Enrollment", "Slave"};
    const auto mode = static_cast<size_t>(controller.GetMode() & 0x7F);
    return mode < states.size() ? states[mode] : "";
}

// The indication modes listed, by name; the group-access mode has none.
struct TWebIndicationName {
    TControllerIndicationMode Mode;
    TJsonKey Name;
};
constexpr std::array<TWebIndicationName, 11> WebIndicationNames = {{
    {cimNormal, "normal"},
    {cimNormalWithPIN, "normalPin"},
    {cimFreePass, "freePass"},
    {cimBlocking, "blocked"},
    {cimAlarm, "alarm"},
    {cimEnrollment, "enroll"},
    {cimInitialization, "virgin"},
    {cimLoading, "loading"},
    {cimWaitingPIN, "waitPin"},
    {cimAccessGranted, "accessGranted"},
    {cimAccessDenied, "accessDenied"},
}};

// What the panel list says of one controller, copied under the model's locks; the JSON is made after
// they are released, so that the workers do not wait for one another's encoding.
struct TWebPanel {
    int64_t Id = 0;
    std::string Name;
    int32_t Type = 0;
    const char* State = "";
    std::string Serial;
    int32_t HeartBeatPeriod = 0;
    int32_t AdjustClockPeriod = 0;
    int32_t CodeMatchAttempts = 0;
    int32_t RsCompatibleId = 0;
    TControllerIndication Indication{};
};

TWebPanel WebPanelOf(const TController& controller, TWebBusyElements& busy) {
    TWebPanel panel;
    panel.Id = WebObjectId(&controller);
    panel.Name = controller.GetName();
    panel.Type = controller.GetTypeCode();
    panel.State = DeviceStateToString(controller, busy);
    panel.Serial = controller.GetSerial();
    panel.HeartBeatPeriod = controller.GetInquiryPeriod() / 1000;
    panel.AdjustClockPeriod = controller.GetTimeSynchronizationPeriod();
    panel.CodeMatchAttempts = controller.GetCardTouchToAlarm();
    panel.RsCompatibleId = controller.GetSlavePhysicalId();
    panel.Indication = controller.GetIndication();
    return panel;
}

void ControllerAnswer(TJsonWriter& json, const TWebPanel& panel, bool hardware, bool indication) {
    json.BeginObject();
    json.Field("controlPanelId", panel.Id);
    json.Field("controlPanelName", panel.Name);
    json.Field("controlPanelType", panel.Type);
    json.Field("controlPanelState", panel.State);
    if (hardware) {
        json.Key("hardwareConfig").BeginObject();
        json.Field("serialNumber", panel.Serial);
        json.Field("heartBeatPeriod", panel.HeartBeatPeriod);
        json.Field("adjustClockPeriod", panel.AdjustClockPeriod);
        json.Field("codeMatchAttempts", panel.CodeMatchAttempts);
        json.Field("rsCompatibleID", panel.RsCompatibleId);
        json.EndObject();
    }
    if (indication) {
        json.Key("indicationConfig").BeginObject();
        for (const auto& [mode, name] : WebIndicationNames) {
            const uint8_t b = panel.Indication[IndicationModePosition[mode]];
            json.Key(name).BeginObject();
            json.Field("lightType", b & 0x66);
            json.Field("buzzer", b & 0x11);
            json.EndObject();
        }
        json.EndObject();
    }
    json.EndObject();
}

// A set of no storage for the wiring choices, freed with the answer.
class TWebScratchSet {
public:
    TWebScratchSet() : FSet(TModelSet::Create(nullptr, _ModelObject, false)) {}
    ~TWebScratchSet() { TOBPersistent::FreeDetached(FSet); }
    TWebScratchSet(const TWebScratchSet&) = delete;
    TWebScratchSet& operator=(const TWebScratchSet&) = delete;
    TModelSet& operator*() const { return *FSet; }

private:
    TModelSet* FSet;
};

void InputAnswer(TJsonWriter& json, TInput& input, bool statusOnly) {
    static constexpr const char* modes[] = {"Normal", "Shortened", "Broken"};
    json.BeginObject();
    json.Field("zoneId", input.GetDeviceIndex());
    json.Field("zoneName", input.GetName());
    if (!statusOnly) {
        json.Field("zoneType", static_cast<int64_t>(input.GetUsage()));
        json.Field("connectedToElementID", GetConnectedObjectId(input.GetConnectedObject()));
    }
    const auto mode = static_cast<size_t>(input.GetMode());
    json.Field("zoneState", mode < std::size(modes) ? modes[mode] : "");
    if (!statusOnly) {
        json.Key("allowedZoneTypes").BeginArray();
        auto* controller = dynamic_cast<TController*>(input.GetDevice());
        TWebScratchSet possible;
        for (size_t usage = 0; controller && usage < InputUsageStrings.size(); ++usage) {
            controller->GetPossibleConnectedObjectsForInput(&input, static_cast<TInputUsage>(usage),
                                                            *possible);
            for (int32_t i = 0; i < (*possible).GetCount(); ++i) {
                json.BeginObject();
                json.Field("zoneType", usage);
                json.Field("zoneTypeDescription", InputUsageStrings[usage]);
                json.Field("connectedToElementID",
                           GetConnectedObjectId((*possible).GetItemsAs<TModelObject>(i)));
                json.EndObject();
            }
        }
        (*possible).Clear();
        json.EndArray();
    }
    json.EndObject();
}

void OutputAnswer(TJsonWriter& json, TOutput& output, bool statusOnly) {
    static constexpr const char* modes[] = {"Off", "On"};
    json.BeginObject();
    json.Field("outputId", output.GetDeviceIndex());
    json.Field("outputName", output.GetName());
    if (!statusOnly) {
        json.Field("outputType", static_cast<int64_t>(output.GetUsage()));
        json.Field("outputMode", static_cast<int64_t>(output.GetWorkingMode()));
        json.Field("outputTime", output.GetImpulseDuration());
    }
    const auto mode = static_cast<size_t>(output.GetMode());
    json.Field("outputState", mode < std::size(modes) ? modes[mode] : "");
    if (!statusOnly) {
        json.Field("operatedElementID", GetConnectedObjectId(output.GetConnectedObject()));
        json.Key("allowedOutputTypes").BeginArray();
        auto* controller = dynamic_cast<TController*>(output.GetDevice());
        TWebScratchSet possible;
        for (size_t usage = 0; controller && usage < OutputUsageStrings.size(); ++usage) {
            controller->GetPossibleConnectedObjectsForOutput(&output, static_cast<TOutputUsage>(usage),
                                                             *possible);
            for (int32_t i = 0; i < (*possible).GetCount(); ++i) {
                json.BeginObject();
                json.Field("outputType", usage);
                json.Field("outputTypeDescription", OutputUsageStrings[usage]);
                json.Field("operatedElementID",
                           GetConnectedObjectId((*possible).GetItemsAs<TModelObject>(i)));
                json.EndObject();
            }
        }
        (*possible).Clear();
        json.EndArray();
    }
    json.EndObject();
}

void ReaderAnswer(TJsonWriter& json, const TReader& reader) {
    json.BeginObject();
    json.Field("readerId", reader.GetDeviceIndex());
    json.Field("readerName", reader.GetName());
    const auto type = static_cast<size_t>(reader.GetReaderType());
    json.Field("readerType",
               (type < SignificantCardBitsForReaderType.size() ? SignificantCardBitsForReaderType[type] : 0) +
                   2);
    json.Field("connectedToElementID", GetConnectedObjectId(reader.GetAccessPoint()));
    json.EndObject();
}

void DeviceItemAnswer(TJsonWriter& json, TOBPersistent* object, bool statusOnly) {
    if (auto* input = dynamic_cast<TInput*>(object))
        InputAnswer(json, *input, statusOnly);
    else if (auto* output = dynamic_cast<TOutput*>(object))
        OutputAnswer(json, *output, statusOnly);
    else if (auto* reader = dynamic_cast<TReader*>(object))
        ReaderAnswer(json, *reader);
    else
        json.BeginObject().EndObject();
}

// The elements of one kind of a controller: all, those of the query "id" (positions), or one by its
// position, optionally its status only.
void HandleDeviceItems(TFcgiRequest& request, TModelSet& collection, TJsonWriter& json) {
    auto& path = request.GetPath();
    std::vector<TOBPersistent*> selected;
    bool statusOnly = false;
    int64_t index = 0;
    if (TKordFcgiService::ExtractId(path, index)) {
        if (index < 0 || index >= collection.GetCount())
            WebNotFound("No element with the index " + std::to_string(index));
        selected.push_back(collection.GetItems(static_cast<int32_t>(index)));
        statusOnly = TKordFcgiService::ExtractNextPath(path, "status");
    } else if (path.empty()) {
        const std::string ids = request.GetQueryValue("id");
        if (!ids.empty()) {
            for (const auto& text : WebSplitCommas(ids)) {
                const auto position = WebParseInt64(text);
                if (position && *position >= 0 && *position < collection.GetCount())
                    if (auto* element =
                            collection.GetItemsAs<TDeviceElement>(static_cast<int32_t>(*position)))
                        selected.push_back(element);
            }
        } else {
            for (int32_t i = 0; i < collection.GetCount(); ++i)
                selected.push_back(collection.GetItems(i));
        }
    }
    if (!path.empty()) WebNotFound("Unknown route");
    json.BeginArray();
    for (auto* object : selected)
        DeviceItemAnswer(json, object, statusOnly);
    json.EndArray();
}

// Under the model's locks: writes the answer of an element route and returns true, or selects the
// controllers of the panel list into panels and returns false.
bool HandlePanels(TFcgiRequest& request, const TWebAccess& account, TOBStorage& storage,
                  std::vector<TWebPanel>& panels, TJsonWriter& json) {
    auto& path = request.GetPath();
    std::vector<TController*> selected;
    int64_t id = 0;
    if (TKordFcgiService::ExtractId(path, id)) {
        const int32_t index = Devices->IndexById(TObjectId(id));
        auto* controller = index < 0 ? nullptr : dynamic_cast<TController*>(Devices->GetItems(index));
        // An account learns nothing of the devices it may not see.
        if (!controller || !WebDevicePermitted(account, *controller))
            WebNotFound("No controller with the identifier " + std::to_string(id));
        TModelSet* collection = nullptr;
        if (TKordFcgiService::ExtractNextPath(path, "inputs"))
            collection = controller->GetInputSet();
        else if (TKordFcgiService::ExtractNextPath(path, "outputs"))
            collection = controller->GetOutputSet();
        else if (TKordFcgiService::ExtractNextPath(path, "readers"))
            collection = controller->GetReaderSet();
        if (collection) {
            HandleDeviceItems(request, *collection, json);
            return true;
        }
        if (!path.empty()) WebNotFound("Unknown route");
        selected.push_back(controller);
    } else if (path.empty()) {
        const std::string ids = request.GetQueryValue("id");
        const auto type = WebParseInt64(request.GetQueryValue("type"));
        if (!ids.empty()) {
            // Identifiers that are not numbers, or that the storage does not hold, give nothing.
            TObjectIdDynArray objectIds;
            for (const auto& text : WebSplitCommas(ids))
                if (const auto value = WebParseInt64(text)) objectIds.push_back(TObjectId(*value));
            std::vector<TOBPersistent*> objects;
            storage.BindReferenceArray(objectIds, objects);
            for (auto* object : objects)
                if (auto* controller = dynamic_cast<TController*>(object)) selected.push_back(controller);
        } else {
            for (int32_t i = 0; i < Devices->GetCount(); ++i)
                if (auto* controller = dynamic_cast<TController*>(Devices->GetItems(i)))
                    if (!type || controller->GetTypeCode() == *type) selected.push_back(controller);
        }
    } else {
        WebNotFound("Unknown route");
    }

    panels.reserve(selected.size());
    TWebBusyElements busy;
    for (auto* controller : selected)
        if (WebDevicePermitted(account, *controller)) panels.push_back(WebPanelOf(*controller, busy));
    return false;
}

// The blocks the query "config" asks for besides the four fields.
struct TWebPanelOptions {
    bool Hardware = false;
    bool Indication = false;
};

TWebPanelOptions WebPanelOptionsOf(const TFcgiRequest& request) {
    TWebPanelOptions options;
    for (const auto& option : WebSplitCommas(request.GetQueryValue("config"))) {
        const bool all = WebSameText(option, "all");
        options.Hardware = options.Hardware || all || WebSameText(option, "hdw");
        options.Indication = options.Indication || all || WebSameText(option, "ind");
    }
    return options;
}

// The key an answer of the whole panel list is kept under; none for any other route, whose answers are
// small or name their objects.
std::optional<TWebAnswerCache::TKey> WebListKey(TFcgiRequest& request, const TWebAccess& account) {
    if (!request.GetPath().empty() || !request.GetQueryValue("id").empty()) return std::nullopt;
    const auto options = WebPanelOptionsOf(request);
    return TWebAnswerCache::TKey{WebObjectId(&account), options.Hardware, options.Indication,
                                 WebParseInt64(request.GetQueryValue("type"))};
}

// A controller is busy for as long as a call to it is under way, which can end by its age with nothing
// announced: a list that shows one is not kept.
bool WebAnyBusy(const std::vector<TWebPanel>& panels) {
    return std::any_of(panels.begin(), panels.end(),
                       [](const TWebPanel& panel) { return std::string_view(panel.State) == "Busy"; });
}

void PanelsAnswer(const TFcgiRequest& request, const std::vector<TWebPanel>& panels, std::string& text) {
    const auto [hardware, indication] = WebPanelOptionsOf(request);
    // Room for the usual answer at once (names of a few dozen characters), rather than growing by steps.
    text.reserve(text.size() + 64 + panels.size() * (160 + (hardware ? 160 : 0) + (indication ? 480 : 0)));
    TJsonWriter json(text);
    json.BeginArray();
    for (const auto& panel : panels)
        ControllerAnswer(json, panel, hardware, indication);
    json.EndArray();
}

// The status line and headers of an answer, up to the empty line before its JSON body.
// The length header's room: its value is written once the body is there (WebSetContentLength), so
// that nginx passes the answer on as it stands rather than in chunks.
constexpr std::string_view WebContentLength = "Content-Length:                     \r\n";

std::string WebAnswerHead(int status, const std::string& extraHeader) {
    std::string text = "Status: " + std::to_string(status) + " " + WebStatusReason(status) + "\r\n";
    text += "Content-type: application/json\r\n";
    text += WebContentLength;
    if (!extraHeader.empty()) text += extraHeader + "\r\n";
    text += "\r\n";
    return text;
}

// Writes the body's length into the head's room, right-aligned after blanks (allowed before a value).
void WebSetContentLength(std::string& text) {
    const size_t header = text.find(WebContentLength.substr(0, 15));
    const size_t body = text.find("\r\n\r\n");
    if (header == std::string::npos || body == std::string::npos) return;
    const std::string length = std::to_string(text.size() - body - 4);
    const size_t end = header + WebContentLength.size() - 2;
    text.replace(end - length.size(), length.size(), length);
}

std::string WebErrorAnswer(int status, const std::string& extraHeader, const std::string& error) {
    std::string text = WebAnswerHead(status, extraHeader);
    {
        TJsonWriter json(text);
        json.BeginObject().Field("error", error).EndObject();
    }
    text += "\r\n";
    WebSetContentLength(text);
    return text;
}
} // namespace

TKordFcgiService::TKordFcgiService(const std::string& socketSpecification, const TWebLogonPolicy& logonPolicy,
                                   int workerCount, const TFcgiTimeouts& timeouts)
    : TFcgiService(socketSpecification, workerCount, timeouts), FThrottle(logonPolicy) {}

TKordFcgiService::~TKordFcgiService() {
    // The workers use this object's members: they end before it goes.
    Stop();
}

void TKordFcgiService::CheckLogon(TFcgiRequest& request, const TWebCredentials& credentials,
                                  const std::optional<std::string>& storedHash) {
    const std::string address = request.GetRemoteAddress();
    const auto wait = FThrottle.AddressWait(address, TWebLogonThrottle::TClock::now());
    if (wait.count() > 0) {
        // Guessing on many connections at once gets no further check (and costs no hash) until the
        // address's delay is over.
        const std::string seconds = std::to_string((wait.count() + 999) / 1000);
        Trace("Web logon as " + WebTraceLogin(credentials.User) + " from " + address +
                  " refused unchecked: too many failed logons from the address, which may try again in " +
                  std::to_string(wait.count()) + " ms",
              tlError);
        throw EWebRequest{429, "Too many failed logons from this address: try again in " + seconds + " s",
                          "Retry-After: " + seconds};
    }
    // The slow hash runs without the model's locks. A login that cannot log on costs the same hash as a
    // wrong password, so the time of the refusal does not tell which logins exist.
    bool verified = false;
    if (storedHash)
        verified = FLogon.Verify(credentials.User, credentials.Password, *storedHash);
    else
        FLogon.Refuse(credentials.Password);
    if (verified) return;
    const auto failure = FThrottle.Fail(credentials.User, address, TWebLogonThrottle::TClock::now());
    // The service's I/O thread holds the refusal back; no worker waits for it.
    request.DelayAnswer(failure.Delay);
    Trace("Failed web logon as " + WebTraceLogin(credentials.User) + " from " + address + " (failure " +
              std::to_string(failure.LoginFailures) + " of the login, " +
              std::to_string(failure.AddressFailures) + " from the address): refused after " +
              std::to_string(failure.Delay.count()) + " ms",
          tlError);
    throw EWebRequest{401, "Login or password is wrong", "WWW-Authenticate: Basic realm=\"Kord\""};
}

bool TKordFcgiService::ExtractId(std::deque<std::string>& path, int64_t& value) {
    if (path.empty()) return false;
    const auto number = WebParseInt64(path.front());
    if (!number) return false;
    value = *number;
    path.pop_front();
    return true;
}

bool TKordFcgiService::ExtractNextPath(std::deque<std::string>& path, const std::string& word) {
    if (path.empty() || path.front() != word) return false;
    path.pop_front();
    return true;
}

void TKordFcgiService::HandleRequest(TFcgiRequest& request) {
    // Written in place: the request's buffer keeps its room from one request to the next.
    std::string& text = request.Answer();
    try {
        const auto credentials =
            TWebLogon::ParseBasicAuthorization(request.GetFcgiParam("HTTP_AUTHORIZATION"));
        const EWebRequest refused{401, "Login or password is wrong",
                                  "WWW-Authenticate: Basic realm=\"Kord\""};
        if (!credentials) throw refused;
        std::optional<std::string> storedHash;
        {
            TWebModelLock lock;
            lock.Check();
            const TWebAccess* account = FindWebAccess(credentials->User);
            if (account && account->GetEnabled()) storedHash = account->GetPasswordHash();
        }
        // Credentials verified before pass at once, whatever others are guessing.
        if (!storedHash || !FLogon.IsRemembered(credentials->User, credentials->Password, *storedHash))
            CheckLogon(request, *credentials, storedHash);

        text.assign(WebAnswerHead(200, {}));
        bool answered = false;
        std::vector<TWebPanel> panels;
        std::optional<TWebAnswerCache::TKey> listKey;
        uint64_t generation = 0;
        std::shared_ptr<const std::string> kept;
        {
            TWebModelLock lock;
            lock.Check();
            // The account as it is now: changed or switched off meanwhile, it no longer logs on.
            const TWebAccess* account = FindWebAccess(credentials->User);
            if (!account || !account->GetEnabled() || account->GetPasswordHash() != *storedHash)
                throw refused;

            auto& path = request.GetPath();
            // The device routes take a last word with or without the closing '/'.
            if (!path.empty() && path.front() == "api" && !request.GetScriptName().empty())
                path.push_back(request.GetScriptName());
            if (!(ExtractNextPath(path, "api") && ExtractNextPath(path, "devices") &&
                  ExtractNextPath(path, "panels")))
                WebNotFound("Unknown route");
            if (request.GetMethod() != "GET")
                throw EWebRequest{405, "Only GET is allowed here", "Allow: GET"};
            listKey = WebListKey(request, *account);
            if (listKey) {
                generation = FAnswers.GetGeneration();
                kept = FAnswers.Find(*listKey, generation);
            }
            if (!kept) {
                // The element answers are small and need the model: they are written here.
                TJsonWriter json(text);
                answered = HandlePanels(request, *account, lock.Storage(), panels, json);
            }
        }
        if (kept) {
            request.ShareAnswer(std::move(kept));
            return;
        }
        if (!answered) PanelsAnswer(request, panels, text);
        text += "\r\n";
        WebSetContentLength(text);
        if (listKey && !WebAnyBusy(panels)) FAnswers.Keep(*listKey, generation, text);
    } catch (const EWebRequest& e) {
        text.assign(WebErrorAnswer(e.Status, e.Header, e.Text));
    } catch (...) {
        TraceException("FCGI request error");
        text.assign(WebErrorAnswer(500, {}, "The request could not be answered"));
    }
}

} // namespace kord
