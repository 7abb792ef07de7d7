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

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace kord {

namespace {

using TJson = nlohmann::ordered_json;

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
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

[[noreturn]] void WebNotFound(const std::string& text) {
    throw EWebRequest{404, text, {}};
}

// The database-client lock, then the storage lock: the order of every thread that reads the model.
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
    TDatabaseClientLock FClient;
    TOBStorage* FStorage = nullptr;
};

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

std::string DeviceStateToString(const TController& controller) {
    if (!controller.GetEnabled() || controller.GetInquiredState() != isNormal) return "Disconnect";
    if (IsHandledElementBusy(&controller)) return "Busy";
    static constexpr std::array<const char*, 5> states = {"Init", "Load", "Normal", "Enrollment", "Slave"};
    const auto mode = static_cast<size_t>(controller.GetMode() & 0x7F);
    return mode < states.size() ? states[mode] : "";
}

// The indication modes listed, by name; the group-access mode has none.
constexpr std::array<std::pair<TControllerIndicationMode, const char*>, 11> WebIndicationNames = {{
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
    std::string State;
    std::string Serial;
    int32_t HeartBeatPeriod = 0;
    int32_t AdjustClockPeriod = 0;
    int32_t CodeMatchAttempts = 0;
    int32_t RsCompatibleId = 0;
    TControllerIndication Indication{};
};

TWebPanel WebPanelOf(const TController& controller) {
    TWebPanel panel;
    panel.Id = WebObjectId(&controller);
    panel.Name = controller.GetName();
    panel.Type = controller.GetTypeCode();
    panel.State = DeviceStateToString(controller);
    panel.Serial = controller.GetSerial();
    panel.HeartBeatPeriod = controller.GetInquiryPeriod() / 1000;
    panel.AdjustClockPeriod = controller.GetTimeSynchronizationPeriod();
    panel.CodeMatchAttempts = controller.GetCardTouchToAlarm();
    panel.RsCompatibleId = controller.GetSlavePhysicalId();
    panel.Indication = controller.GetIndication();
    return panel;
}

TJson ControllerAnswer(const TWebPanel& panel, bool hardware, bool indication) {
    TJson item = TJson::object();
    item["controlPanelId"] = panel.Id;
    item["controlPanelName"] = panel.Name;
    item["controlPanelType"] = panel.Type;
    item["controlPanelState"] = panel.State;
    if (hardware) {
        item["hardwareConfig"] = {{"serialNumber", panel.Serial},
                                  {"heartBeatPeriod", panel.HeartBeatPeriod},
                                  {"adjustClockPeriod", panel.AdjustClockPeriod},
                                  {"codeMatchAttempts", panel.CodeMatchAttempts},
                                  {"rsCompatibleID", panel.RsCompatibleId}};
    }
    if (indication) {
        TJson modes = TJson::object();
        for (const auto& [mode, name] : WebIndicationNames) {
            const uint8_t b = panel.Indication[IndicationModePosition[mode]];
            modes[name] = {{"lightType", b & 0x66}, {"buzzer", b & 0x11}};
        }
        item["indicationConfig"] = std::move(modes);
    }
    return item;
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

TJson InputAnswer(TInput& input, bool statusOnly) {
    static constexpr const char* modes[] = {"Normal", "Shortened", "Broken"};
    TJson item = TJson::object();
    item["zoneId"] = input.GetDeviceIndex();
    item["zoneName"] = input.GetName();
    if (!statusOnly) {
        item["zoneType"] = static_cast<int64_t>(input.GetUsage());
        item["connectedToElementID"] = GetConnectedObjectId(input.GetConnectedObject());
    }
    const auto mode = static_cast<size_t>(input.GetMode());
    item["zoneState"] = mode < std::size(modes) ? modes[mode] : "";
    if (!statusOnly) {
        TJson allowed = TJson::array();
        auto* controller = dynamic_cast<TController*>(input.GetDevice());
        TWebScratchSet possible;
        for (size_t usage = 0; controller && usage < InputUsageStrings.size(); ++usage) {
            controller->GetPossibleConnectedObjectsForInput(&input, static_cast<TInputUsage>(usage),
                                                            *possible);
            for (int32_t i = 0; i < (*possible).GetCount(); ++i)
                allowed.push_back({{"zoneType", usage},
                                   {"zoneTypeDescription", InputUsageStrings[usage]},
                                   {"connectedToElementID",
                                    GetConnectedObjectId((*possible).GetItemsAs<TModelObject>(i))}});
        }
        (*possible).Clear();
        item["allowedZoneTypes"] = std::move(allowed);
    }
    return item;
}

TJson OutputAnswer(TOutput& output, bool statusOnly) {
    static constexpr const char* modes[] = {"Off", "On"};
    TJson item = TJson::object();
    item["outputId"] = output.GetDeviceIndex();
    item["outputName"] = output.GetName();
    if (!statusOnly) {
        item["outputType"] = static_cast<int64_t>(output.GetUsage());
        item["outputMode"] = static_cast<int64_t>(output.GetWorkingMode());
        item["outputTime"] = output.GetImpulseDuration();
    }
    const auto mode = static_cast<size_t>(output.GetMode());
    item["outputState"] = mode < std::size(modes) ? modes[mode] : "";
    if (!statusOnly) {
        item["operatedElementID"] = GetConnectedObjectId(output.GetConnectedObject());
        TJson allowed = TJson::array();
        auto* controller = dynamic_cast<TController*>(output.GetDevice());
        TWebScratchSet possible;
        for (size_t usage = 0; controller && usage < OutputUsageStrings.size(); ++usage) {
            controller->GetPossibleConnectedObjectsForOutput(&output, static_cast<TOutputUsage>(usage),
                                                             *possible);
            for (int32_t i = 0; i < (*possible).GetCount(); ++i)
                allowed.push_back(
                    {{"outputType", usage},
                     {"outputTypeDescription", OutputUsageStrings[usage]},
                     {"operatedElementID", GetConnectedObjectId((*possible).GetItemsAs<TModelObject>(i))}});
        }
        (*possible).Clear();
        item["allowedOutputTypes"] = std::move(allowed);
    }
    return item;
}

TJson ReaderAnswer(const TReader& reader) {
    TJson item = TJson::object();
    item["readerId"] = reader.GetDeviceIndex();
    item["readerName"] = reader.GetName();
    const auto type = static_cast<size_t>(reader.GetReaderType());
    item["readerType"] =
        (type < SignificantCardBitsForReaderType.size() ? SignificantCardBitsForReaderType[type] : 0) + 2;
    item["connectedToElementID"] = GetConnectedObjectId(reader.GetAccessPoint());
    return item;
}

TJson DeviceItemAnswer(TOBPersistent* object, bool statusOnly) {
    if (auto* input = dynamic_cast<TInput*>(object)) return InputAnswer(*input, statusOnly);
    if (auto* output = dynamic_cast<TOutput*>(object)) return OutputAnswer(*output, statusOnly);
    if (auto* reader = dynamic_cast<TReader*>(object)) return ReaderAnswer(*reader);
    return TJson::object();
}

// The elements of one kind of a controller: all, those of the query "id" (positions), or one by its
// position, optionally its status only.
TJson HandleDeviceItems(TFcgiRequest& request, TModelSet& collection) {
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
    TJson answer = TJson::array();
    for (auto* object : selected)
        answer.push_back(DeviceItemAnswer(object, statusOnly));
    return answer;
}

// Under the model's locks: the answer of an element route, or none and the selected controllers.
std::optional<TJson> HandlePanels(TFcgiRequest& request, const TWebAccess& account, TOBStorage& storage,
                                  std::vector<TWebPanel>& panels) {
    if (request.GetMethod() != "GET") throw EWebRequest{405, "Only GET is allowed here", "Allow: GET"};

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
        if (collection) return HandleDeviceItems(request, *collection);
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

    for (auto* controller : selected)
        if (WebDevicePermitted(account, *controller)) panels.push_back(WebPanelOf(*controller));
    return std::nullopt;
}

TJson PanelsAnswer(const TFcgiRequest& request, const std::vector<TWebPanel>& panels) {
    bool hardware = false, indication = false;
    for (const auto& option : WebSplitCommas(request.GetQueryValue("config"))) {
        const bool all = WebSameText(option, "all");
        hardware = hardware || all || WebSameText(option, "hdw");
        indication = indication || all || WebSameText(option, "ind");
    }
    TJson answer = TJson::array();
    for (const auto& panel : panels)
        answer.push_back(ControllerAnswer(panel, hardware, indication));
    return answer;
}

std::string WebAnswerText(int status, const std::string& extraHeader, const TJson& body) {
    std::string text = "Status: " + std::to_string(status) + " " + WebStatusReason(status) + "\r\n";
    text += "Content-type: application/json\r\n";
    if (!extraHeader.empty()) text += extraHeader + "\r\n";
    text += "\r\n";
    // Texts that are not UTF-8 are written with replacement characters rather than refused.
    text += body.dump(-1, ' ', false, TJson::error_handler_t::replace);
    text += "\r\n";
    return text;
}

} // namespace

TKordFcgiService::TKordFcgiService(const std::string& socketSpecification)
    : TFcgiService(socketSpecification, WorkerCount) {}

TKordFcgiService::~TKordFcgiService() {
    // The workers use this object's members: they end before it goes.
    Stop();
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
    std::string text;
    try {
        const auto credentials =
            TWebLogon::ParseBasicAuthorization(request.GetFcgiParam("HTTP_AUTHORIZATION"));
        const EWebRequest refused{401, "Login or password is wrong",
                                  "WWW-Authenticate: Basic realm=\"Kord\""};
        if (!credentials) throw refused;
        std::string storedHash;
        {
            TWebModelLock lock;
            lock.Check();
            const TWebAccess* account = FindWebAccess(credentials->User);
            if (!account || !account->GetEnabled()) throw refused;
            storedHash = account->GetPasswordHash();
        }
        // The slow hash runs without the model's locks.
        if (!FLogon.Verify(credentials->User, credentials->Password, storedHash)) throw refused;

        std::optional<TJson> items;
        std::vector<TWebPanel> panels;
        {
            TWebModelLock lock;
            lock.Check();
            // The account as it is now: changed or switched off meanwhile, it no longer logs on.
            const TWebAccess* account = FindWebAccess(credentials->User);
            if (!account || !account->GetEnabled() || account->GetPasswordHash() != storedHash) throw refused;

            auto& path = request.GetPath();
            // The device routes take a last word with or without the closing '/'.
            if (!path.empty() && path.front() == "api" && !request.GetScriptName().empty())
                path.push_back(request.GetScriptName());
            if (!(ExtractNextPath(path, "api") && ExtractNextPath(path, "devices") &&
                  ExtractNextPath(path, "panels")))
                WebNotFound("Unknown route");
            items = HandlePanels(request, *account, lock.Storage(), panels);
        }
        text = WebAnswerText(200, {}, items ? *items : PanelsAnswer(request, panels));
    } catch (const EWebRequest& e) {
        text = WebAnswerText(e.Status, e.Header, TJson{{"error", e.Text}});
    } catch (...) {
        TraceException("FCGI request error");
        text = WebAnswerText(500, {}, TJson{{"error", "The request could not be answered"}});
    }
    request.PutString(text);
}

} // namespace kord
