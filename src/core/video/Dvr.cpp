/*
 * Keeps a recorder's settings as model fields that announce their changes, finds its cameras among
 * the devices on its first port, and exchanges recorders with a binary DVR list file. Saving walks
 * Devices and writes an object id, then a record, for each recorder it accepts. Loading has two
 * stages: ReadRecord parses into plain TRecord values without touching the model, then Apply
 * pushes a record through the setters and matches its cameras to objects by way of the caller's
 * maps. SaveToStream and ReadRecord must keep the same fields in the same order. The password is
 * sealed in its field but plain in a TRecord and in the file.
 */
#include "core/video/Dvr.h"

#include "core/hardware/Port.h"
#include "core/registry/KordRegistry.h"
#include "core/video/GenericDvrDriver.h"
#include "core/video/Videocamera.h"
#include "rtl/AtomicFile.h"
#include "rtl/ObjectMap.h"
#include "rtl/SecretBox.h"
#include "rtl/StringUtils.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kord {

// Indexed by TDvrType, as is the port table below: a new family needs its entry at the same
// position in both. Type 5, for example, is Dahua with port 37777.
const std::array<const char*, DvrTypeCount> DvrTypeStrings = {
    "Pinetron", "Intellex", "DevLine", "Partizan", "Hunter", "Dahua", "Hikvision", "Tecsar", "RCI"};
const std::array<int32_t, DvrTypeCount> DefaultDvrPort = {7000, 5001, 9780, 80, 0, 37777, 8000, 34567, 9000};

const char* const SAnalogVideoInputs = "Analog Video In";
const char* const SInvalidDvrList = "The file %s is not a complete DVR list";
const char* const CLASS_PdvrOcx = "{D64CF6D4-45DF-4D8F-9F14-E65FADF2777C}";

// The setters pass these numbers to SetField or BeforeChange to say which field changes;
// InitMetadata ties each one to its member.
int32_t _Dvr = -1;
int32_t _Dvr_ChannelCount = -1;
int32_t _Dvr_Password = -1;
int32_t _Dvr_IPPort = -1;
int32_t _Dvr_IPAddress = -1;
int32_t _Dvr_Serial = -1;
int32_t _Dvr_EventClipDuration = -1;
int32_t _Dvr_DvrType = -1;

static TAutoInitMetadata<TDvr> DvrMetadata;

namespace {

constexpr int32_t NewDvrChannelCount = 4;
// Object id, name, channel, PTZ flag, external id: the least a camera record takes.
constexpr std::size_t MinimalCameraRecordSize = 8 + 4 + 4 + 4 + 4;

// The map entries whose object is one of these.
void RemoveFromMap(TObjectMap& map, const std::set<const TObject*>& objects) {
    // Counts down so that removing an entry does not shift the ones still to be visited.
    for (int index = map.GetCount() - 1; index >= 0; --index) {
        if (!objects.contains(map.GetItem(index))) continue;
        // Removal goes by key, not by index, so the entry's 8-byte id is copied out first.
        std::array<unsigned char, 8> key{};
        map.GetObjectId(index, key.data());
        map.Remove(key.data());
    }
}

} // namespace

// One recorder as the file states it, kept apart from the model so that a whole file can be parsed
// before an object is touched.
struct TDvr::TRecord {
    struct TCamera {
        // The key for the caller's camera map; a camera that Apply has to make is filed under it.
        TObjectId Id;
        std::string Name;
        int32_t Channel = 0;
        // Written as 0 or 1, but any value other than 0 is read as enabled.
        int32_t PtzEnabled = 0;
        std::string ExternalId;
    };
    // The raw number from the file; ReadRecord checks it against the known types before Apply
    // casts it.
    int32_t Type = 0;
    std::string Name;
    std::string Serial;
    std::string IPAddress;
    int32_t IPPort = 0;
    int32_t ChannelCount = 0;
    std::string Password;
    int32_t EventClipDuration = 0;
    std::vector<TCamera> Cameras;
};

namespace {

// Guards the override below, which may be read and replaced from different threads.
std::mutex SupportedTypesLock;
std::optional<TDvrTypes> SupportedTypesOverride;

} // namespace

// An override is returned exactly as it was set, so DevLine is not added to it. Without one the
// set is worked out anew at each call.
TDvrTypes SupportedDvrTypes() {
    {
        // The inner scope releases the lock before the driver classes are looked up.
        std::lock_guard lock(SupportedTypesLock);
        if (SupportedTypesOverride) return *SupportedTypesOverride;
    }
    TDvrTypes types;
    for (int32_t type = 0; type < DvrTypeCount; ++type)
        if (TGenericDvrDriver::GetDvrDriverClass(static_cast<TDvrType>(type)))
            types.set(static_cast<std::size_t>(type));
    types.set(dtDevLine);
    return types;
}

void SetSupportedDvrTypes(std::optional<TDvrTypes> types) {
    std::lock_guard lock(SupportedTypesLock);
    SupportedTypesOverride = types;
}

bool IsRegisteredCLSID(const std::string&) {
    return false;
}

// Answered from the supported set, so an override shows here too.
bool IsRegisteredPntrClass() {
    return SupportedDvrTypes().test(dtPinetron);
}

bool IsRegisteredNtlxClass() {
    return false;
}

bool IsRegisteredPrtzClass() {
    return SupportedDvrTypes().test(dtPartizan);
}

bool IsRegisteredHuntClass() {
    return false;
}

// Fields left out here, such as FLastDownloadingTime, are not part of the model's metadata, and
// GetFieldValue cannot be asked for them by number.
void TDvr::InitMetadata() {
    RegisterModelClass<TDvr, TDevice>(_Dvr, "TDvr")
        .Integer(_Dvr_ChannelCount, &TDvr::FChannelCount, "FChannelCount")
        // Sealed, so longer than the password itself.
        .Text(_Dvr_Password, &TDvr::FPassword, "FPassword")
        .Integer(_Dvr_IPPort, &TDvr::FIPPort, "FIPPort")
        .String(_Dvr_IPAddress, &TDvr::FIPAddress, "FIPAddress")
        .String(_Dvr_Serial, &TDvr::FSerial, "FSerial")
        .Integer(_Dvr_EventClipDuration, &TDvr::FEventClipDuration, "FEventClipDuration")
        .Integer(_Dvr_DvrType, &TDvr::FDvrType, "FDvrType");
}

// The arguments after the name follow the order of Setup: no driver, the port, both ids 0, version
// -1 and no driver-specific object.
TDvr* TDvr::Create(TModelSet* set, const std::string& name, TPort* port) {
    return CreateDevice<TDvr>(set, name, nullptr, port, 0, 0, -1, nullptr);
}

void TDvr::Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                 int32_t logicalId, int32_t version, TOBPersistent* driverSpecific) {
    TDevice::Setup(std::move(driver), port, slavePhysicalId, logicalId, version, driverSpecific);
    // Made while the recorder has no other port of its own, because GetVideoPort takes the port at
    // index 0.
    TPort::Create(this, SAnalogVideoInputs);
    FChannelCount = NewDvrChannelCount;
    // For a recorder still at its initial type, index 0, this gives 7000. SetDvrType leaves the
    // port number alone, so code that changes the type later has to set the port as well.
    FIPPort = DefaultDvrPort[FDvrType];
}

// The cameras are destroyed before the base class runs, while the port that lists them can still
// be reached. The loop counts down because a destroyed camera may leave the list, and it passes
// over cameras whose destruction has already begun.
void TDvr::DoDestroy() {
    if (TPort* port = GetVideoPort(); port && port->GetDevices())
        for (int32_t i = port->GetDevices()->GetCount() - 1; i >= 0; --i)
            if (TDevice* camera = port->GetDevices()->GetDevice(i);
                camera && camera->GetState() != osDestruction)
                camera->Destroy();
    TDevice::DoDestroy();
}

// The pattern of the plain setters: DoChange runs only when SetField returns true.
void TDvr::SetChannelCount(int32_t value) {
    if (SetField(_Dvr_ChannelCount, FChannelCount, value)) DoChange(nmChanged);
}

// Opening can throw ESecretError, for instance when the value was sealed under another key file.
// SaveToStream lets that error through, so SaveDvrInfo then ends before it writes the file.
std::string TDvr::GetPassword() const {
    return OpenSecret(FPassword);
}

void TDvr::SetPassword(const std::string& value) {
    // A new seal differs every time (fresh nonce): compare the plain texts. A stored value that no
    // longer opens (sealed under another key file) is simply replaced.
    try {
        if (OpenSecret(FPassword) == value) return;
    } catch (const ESecretError&) {}
    // Sealed before the change is announced: if sealing throws, the field is untouched and
    // BeforeChange has not been called.
    std::string sealed = SealSecret(value);
    BeforeChange(_Dvr_Password);
    FPassword = std::move(sealed);
    DoChange(nmChanged);
}

void TDvr::SetIPPort(int32_t value) {
    if (SetField(_Dvr_IPPort, FIPPort, value)) DoChange(nmChanged);
}

void TDvr::SetIPAddress(const std::string& value) {
    if (SetField(_Dvr_IPAddress, FIPAddress, value)) DoChange(nmChanged);
}

void TDvr::SetSerial(const std::string& value) {
    if (SetField(_Dvr_Serial, FSerial, value)) DoChange(nmChanged);
}

void TDvr::SetEventClipDuration(int32_t seconds) {
    if (SetField(_Dvr_EventClipDuration, FEventClipDuration, seconds)) DoChange(nmChanged);
}

void TDvr::SetDvrType(TDvrType value) {
    if (SetField(_Dvr_DvrType, FDvrType, value)) DoChange(nmChanged);
}

// The cameras' port is known by its position, not by its name.
TPort* TDvr::GetVideoPort() const {
    TPortSet* ports = GetPorts();
    return ports && ports->GetCount() > 0 ? ports->GetPorts(0) : nullptr;
}

// Devices that are not cameras are passed over. If two cameras carry the same channel, the first
// in the port's list is returned.
TVideocamera* TDvr::GetCameras(int32_t channel) const {
    TPort* port = GetVideoPort();
    TDeviceSet* devices = port ? port->GetDevices() : nullptr;
    for (int32_t i = 0; devices && i < devices->GetCount(); ++i)
        if (auto* camera = dynamic_cast<TVideocamera*>(devices->GetDevice(i));
            camera && camera->GetChannelIndex() == channel)
            return camera;
    return nullptr;
}

// With 4 channels and cameras on 1 and 3 the answer is 2. Channel numbers start at 1, which leaves
// 0 free to mean that there is no channel, also when the recorder has no port.
int32_t TDvr::GetFreeChannelIndex() const {
    if (!GetVideoPort()) return 0;
    for (int32_t channel = 1; channel <= FChannelCount; ++channel)
        if (!GetCameras(channel)) return channel;
    return 0;
}

// A null list gives null. The addresses are compared as text, so two spellings of one address do
// not match.
TDvr* TDvr::DvrByIPAddress(const TOBSet* list, const std::string& address) {
    for (int32_t i = 0; list && i < list->GetCount(); ++i)
        if (auto* dvr = dynamic_cast<TDvr*>(list->GetItems(i)); dvr && dvr->FIPAddress == address) return dvr;
    return nullptr;
}

// The recorder's own object id is not part of the record: SaveDvrInfo writes it in front, and
// LoadDvrInfo takes it off before calling ReadRecord.
void TDvr::SaveToStream(TByteStreamAbstract& stream) const {
    stream.Put(static_cast<int32_t>(FDvrType));
    stream.Put(GetName());
    stream.Put(FSerial);
    stream.Put(FIPAddress);
    stream.Put(FIPPort);
    stream.Put(FChannelCount);
    // In the clear: the viewer that reads the file logs in with it. The file is its owner's alone.
    stream.Put(GetPassword());
    stream.Put(FEventClipDuration);
    // Collected first because the count precedes the cameras in the record, and the port's own
    // device count could include devices that are not cameras.
    std::vector<TVideocamera*> cameras;
    TPort* port = GetVideoPort();
    for (int32_t i = 0; port && port->GetDevices() && i < port->GetDevices()->GetCount(); ++i)
        if (auto* camera = dynamic_cast<TVideocamera*>(port->GetDevices()->GetDevice(i)))
            cameras.push_back(camera);
    stream.Put(static_cast<int32_t>(cameras.size()));
    for (TVideocamera* camera : cameras) {
        stream.Put(camera->GetObjectId().Value);
        stream.Put(camera->GetName());
        stream.Put(camera->GetChannelIndex());
        stream.Put(static_cast<int32_t>(camera->GetPtzEnabled() ? 1 : 0));
        stream.Put(camera->GetExternalId());
    }
}

TDvr::TRecord TDvr::ReadRecord(TByteStreamAbstract& stream) {
    TRecord record;
    stream.Get(record.Type);
    // The writer only writes recorders of known families.
    if (!IsKnownDvrType(record.Type))
        throw EInvalidDvrList("Unknown DVR type " + std::to_string(record.Type));
    stream.Get(record.Name);
    stream.Get(record.Serial);
    stream.Get(record.IPAddress);
    stream.Get(record.IPPort);
    stream.Get(record.ChannelCount);
    stream.Get(record.Password);
    stream.Get(record.EventClipDuration);
    int32_t count = 0;
    stream.Get(count);
    // Checked before the resize, so a damaged count cannot ask for a huge allocation. A camera
    // takes at least 24 bytes: with 100 bytes left, 100 / 24 allows 4, and a count of 5 is
    // refused.
    if (count < 0 ||
        static_cast<std::size_t>(count) > (stream.GetSize() - stream.GetPosition()) / MinimalCameraRecordSize)
        throw EInvalidDvrList("Invalid camera count " + std::to_string(count));
    record.Cameras.resize(static_cast<std::size_t>(count));
    for (TRecord::TCamera& camera : record.Cameras) {
        stream.Get(camera.Id.Value);
        stream.Get(camera.Name);
        stream.Get(camera.Channel);
        stream.Get(camera.PtzEnabled);
        stream.Get(camera.ExternalId);
    }
    return record;
}

void TDvr::LoadFromStream(TByteStreamAbstract& stream, TObjectMap& cameraMap) {
    TRecord record;
    try {
        // The record is complete before Apply starts, so a failed read leaves this recorder and
        // the map unchanged.
        record = ReadRecord(stream);
    } catch (const EByteStreamError& e) {
        throw EInvalidDvrList(e.what());
    }
    Apply(record, cameraMap);
}

void TDvr::Apply(const TRecord& record, TObjectMap& cameraMap) {
    SetDvrType(static_cast<TDvrType>(record.Type));
    SetName(record.Name);
    SetSerial(record.Serial);
    SetIPAddress(record.IPAddress);
    SetIPPort(record.IPPort);
    SetChannelCount(record.ChannelCount);
    // The record holds plain text; SetPassword seals it, and does nothing if the text is the one
    // already stored.
    SetPassword(record.Password);
    SetEventClipDuration(record.EventClipDuration);
    TPort* port = GetVideoPort();
    if (!port) port = TPort::Create(this, SAnalogVideoInputs);
    std::set<const TObject*> mentioned;
    for (const TRecord::TCamera& item : record.Cameras) {
        TObjectId id = item.Id;
        auto* camera = dynamic_cast<TVideocamera*>(cameraMap.Find(&id.Value));
        // An id that leads to another recorder's camera is freed here and given to a new camera,
        // so the other recorder keeps its own. A camera without a recorder is adopted instead.
        if (camera && camera->GetDvr() && camera->GetDvr() != this) {
            cameraMap.Remove(&id.Value);
            camera = nullptr;
        }
        if (!camera) {
            // Without the recorder: it takes the channel of the record, not a free one.
            camera = TVideocamera::Create(Devices, "", nullptr);
            // Filed under the id from the file, so that the next load finds this camera again
            // rather than making another.
            cameraMap.Add(&id.Value, camera);
        }
        // Attaches new and adopted cameras; one already on this port is not reconnected.
        if (camera->GetConnectedPort() != port)
            camera->UpdateConnectionParameters(port, 0, 0, camera->GetVersion());
        camera->SetName(item.Name);
        camera->SetChannelIndex(item.Channel);
        camera->SetPtzEnabled(item.PtzEnabled != 0);
        camera->SetExternalId(item.ExternalId);
        mentioned.insert(camera);
    }
    // If the port holds cameras filed as 7, 8 and 9 and the record names 7 and 9, the entry for 8
    // leaves the map while its camera stays on the port.
    std::set<const TObject*> unmentioned;
    for (int32_t i = 0; port->GetDevices() && i < port->GetDevices()->GetCount(); ++i)
        if (TDevice* device = port->GetDevices()->GetDevice(i); !mentioned.contains(device))
            unmentioned.insert(device);
    RemoveFromMap(cameraMap, unmentioned);
}

// The list is built in memory and written in one step, so an error while a recorder is being saved
// leaves the existing file as it was. With no recorder to save the file is empty, which
// LoadDvrInfo accepts as a list of none and so takes every recorder out of its map.
void TDvr::SaveDvrInfo(const std::filesystem::path& fileName) {
    TByteStream stream;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        auto* dvr = dynamic_cast<TDvr*>(Devices->GetDevice(i));
        // The known-type check has to come first: test throws for a number outside the bitset, and
        // ReadRecord would refuse an unknown type.
        if (!dvr || !IsKnownDvrType(dvr->FDvrType) || !SupportedDvrTypes().test(dvr->FDvrType)) continue;
        stream.Put(dvr->GetObjectId().Value);
        dvr->SaveToStream(stream);
    }
    const auto& bytes = stream.GetBytes();
    WriteFileAtomically(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        0600);
}

void TDvr::LoadDvrInfo(const std::filesystem::path& fileName, TObjectMap& dvrMap, TObjectMap& cameraMap) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) throw Exception("Cannot open " + fileName.string() + ": " + std::strerror(errno));
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The iterators stop at a read error just as they do at the end of the file; only this check
    // tells the two apart.
    if (file.bad()) throw Exception("Cannot read " + fileName.string());

    // The whole file is read and checked before anything changes: a bad file leaves the maps and the
    // recorders as they were.
    std::vector<std::pair<TObjectId, TRecord>> records;
    TByteStreamMapped stream(static_cast<const void*>(bytes.data()), bytes.size());
    try {
        // The file has no recorder count. Records follow one another until the bytes run out, so a
        // leftover tail is taken for the start of another record.
        while (stream.GetPosition() < stream.GetSize()) {
            TObjectId id;
            stream.Get(id.Value);
            records.emplace_back(id, ReadRecord(stream));
        }
    } catch (const EByteStreamError& e) {
        // Errors from the stream and from ReadRecord do not carry the file name, so both kinds are
        // thrown again with it in front.
        throw EInvalidDvrList(StrFormat(SInvalidDvrList, {fileName.string()}) + ": " + e.what());
    } catch (const EInvalidDvrList& e) {
        throw EInvalidDvrList(StrFormat(SInvalidDvrList, {fileName.string()}) + ": " + e.what());
    }

    std::set<const TObject*> listed;
    for (auto& [id, record] : records) {
        // The map is asked anew for each record, so if an id occurs twice the second record is
        // applied to the same recorder and its values win.
        auto* dvr = dynamic_cast<TDvr*>(dvrMap.Find(&id.Value));
        if (!dvr) {
            dvr = TDvr::Create(Devices, "", nullptr);
            dvrMap.Add(&id.Value, dvr);
        }
        dvr->Apply(record, cameraMap);
        listed.insert(dvr);
    }
    // Recorders the file no longer names leave the maps with their cameras; the objects stay.
    std::set<const TObject*> gone;
    // Both sets are filled before anything is removed, because the loop below walks dvrMap by
    // index.
    std::set<const TObject*> goneCameras;
    for (int index = 0; index < dvrMap.GetCount(); ++index) {
        auto* dvr = dynamic_cast<TDvr*>(dvrMap.GetItem(index));
        if (!dvr || listed.contains(dvr)) continue;
        gone.insert(dvr);
        TPort* port = dvr->GetVideoPort();
        for (int32_t i = 0; port && port->GetDevices() && i < port->GetDevices()->GetCount(); ++i)
            goneCameras.insert(port->GetDevices()->GetDevice(i));
    }
    RemoveFromMap(dvrMap, gone);
    RemoveFromMap(cameraMap, goneCameras);
}

} // namespace kord
