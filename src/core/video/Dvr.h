#pragma once
// A digital video recorder of the device tree, its families with their names and default ports, the
// families whose driver is built in, and the DVR list file that an outside
// viewer program reads. The recorder's cameras are the devices on its one port, "Analog Video In".
#include "core/hardware/Device.h"
#include "rtl/ByteStream.h"
#include "rtl/Exception.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kord {

class TObjectMap;
class TOBSet;
class TVideocamera;

enum TDvrType : int32_t {
    dtPinetron,
    dtIntellex,
    dtDevLine,
    dtPartizan,
    dtHunter,
    dtDahua,
    dtHikvision,
    dtTecsar,
    dtRCI
};
inline constexpr int32_t DvrTypeCount = 9;
inline bool IsKnownDvrType(int32_t value) {
    return value >= 0 && value < DvrTypeCount;
}

// A set of DVR type numbers: bit n for type n. The device manager collects the numbers 0 to 15.
using TDvrTypes = std::bitset<16>;

extern const std::array<const char*, DvrTypeCount> DvrTypeStrings;
extern const std::array<int32_t, DvrTypeCount> DefaultDvrPort;

extern const char* const SAnalogVideoInputs;
extern const char* const SInvalidDvrList;
// The Pinetron ActiveX class.
extern const char* const CLASS_PdvrOcx;

// A DVR list file that is truncated or not a DVR list at all.
class EInvalidDvrList : public Exception {
public:
    using Exception::Exception;
};

// The DVR types usable on this computer: the families whose driver is built in (registered), and
// DevLine always, whose outside viewer needs no driver.
TDvrTypes SupportedDvrTypes();
// Replaces the built-in set (tests); none brings it back.
void SetSupportedDvrTypes(std::optional<TDvrTypes> types);
// There is no COM class registry on this system: no class is ever registered.
bool IsRegisteredCLSID(const std::string& classId);
bool IsRegisteredPntrClass();
bool IsRegisteredNtlxClass();
bool IsRegisteredPrtzClass();
bool IsRegisteredHuntClass();

extern int32_t _Dvr;
extern int32_t _Dvr_ChannelCount;
extern int32_t _Dvr_Password;
extern int32_t _Dvr_IPPort;
extern int32_t _Dvr_IPAddress;
extern int32_t _Dvr_Serial;
extern int32_t _Dvr_EventClipDuration;
extern int32_t _Dvr_DvrType;

class TDvr : public TDevice {
public:
    static void InitMetadata();

    // A new recorder in the set (connected to the port when one is given) with its camera port, 4
    // channels and the default port of its type (Pinetron until a type is chosen).
    static TDvr* Create(TModelSet* set, const std::string& name, TPort* port);

    int32_t GetChannelCount() const { return FChannelCount; }
    void SetChannelCount(int32_t value);
    // The login password, opened from its sealed form: it is stored sealed with the installation's
    // secret key, and only the drivers and the DVR list file need it in the clear.
    std::string GetPassword() const;
    void SetPassword(const std::string& value);
    int32_t GetIPPort() const { return FIPPort; }
    void SetIPPort(int32_t value);
    const std::string& GetIPAddress() const { return FIPAddress; }
    void SetIPAddress(const std::string& value);
    // The recorder's login name (its identity for the Pinetron control), not the device serial.
    const std::string& GetSerial() const { return FSerial; }
    void SetSerial(const std::string& value);
    int32_t GetEventClipDuration() const { return FEventClipDuration; }
    void SetEventClipDuration(int32_t seconds);
    TDvrType GetDvrType() const { return FDvrType; }
    void SetDvrType(TDvrType value);
    // Held in memory only.
    double GetLastDownloadingTime() const { return FLastDownloadingTime; }
    void SetLastDownloadingTime(double value) { FLastDownloadingTime = value; }

    // The port the cameras are connected to; none when the recorder has no port.
    TPort* GetVideoPort() const;
    // The camera on the channel; none when no camera has it.
    TVideocamera* GetCameras(int32_t channel) const;
    // The lowest channel from 1 to the channel count that no camera has; 0 when all are taken.
    int32_t GetFreeChannelIndex() const;
    // The first recorder of the list with exactly this address.
    static TDvr* DvrByIPAddress(const TOBSet* list, const std::string& address);

    // Writes the DVR list file (readable by its owner only: it carries the passwords): every recorder
    // of Devices whose type is supported here, with its cameras.
    static void SaveDvrInfo(const std::filesystem::path& fileName);
    // Mirrors a DVR list file into the maps (keyed by object id): recorders and cameras missing from
    // them are made, those the file no longer names leave the maps. A truncated or foreign file is
    // refused with EInvalidDvrList before anything changes.
    static void LoadDvrInfo(const std::filesystem::path& fileName, TObjectMap& dvrMap, TObjectMap& cameraMap);
    void SaveToStream(TByteStreamAbstract& stream) const;
    // Reads one recorder record (EInvalidDvrList when it is cut short or malformed) and takes it over.
    void LoadFromStream(TByteStreamAbstract& stream, TObjectMap& cameraMap);

    ~TDvr() override = default;

protected:
    void Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId, int32_t logicalId,
               int32_t version, TOBPersistent* driverSpecific) override;
    // The cameras go with the recorder.
    void DoDestroy() override;

private:
    struct TRecord;
    static TRecord ReadRecord(TByteStreamAbstract& stream);
    void Apply(const TRecord& record, TObjectMap& cameraMap);

    int32_t FChannelCount = 0;
    std::string FPassword; // sealed
    int32_t FIPPort = 0;
    std::string FIPAddress;
    std::string FSerial;
    int32_t FEventClipDuration = 0;
    TDvrType FDvrType = dtPinetron;
    // Not stored.
    double FLastDownloadingTime = 0;
};

} // namespace kord
