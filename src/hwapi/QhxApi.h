#pragma once
// The native hardware library's C interface (libqhxapi.so). Every call except QhxApiManager_Wake and the
// time-zone database must come from the thread that called QhxApiManager_Startup; callbacks run on that
// thread only, inside QhxApiManager_Wait or QhxApiManager_Dispatch. The wire protocol is in PROTOCOL.md.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

typedef uint32_t QhxHandle; // 0 never names an object

typedef struct TQhxNativeMdDeviceSerial {
    uint8_t Bytes[6];
} TQhxNativeMdDeviceSerial;

typedef enum TQhxMcTaskState {
    qhxMcTaskIdle = 0,
    qhxMcTaskRunning = 1,
    qhxMcTaskSucceeded = 2,
    qhxMcTaskFailed = 3,
    qhxMcTaskCancelled = 4,
    qhxMcTaskSkipped = 5
} TQhxMcTaskState;

typedef enum TQhxMcTaskExecution {
    qhxMcTaskExecuteAll = 0,        // every task runs; the block fails when any failed
    qhxMcTaskExecuteUntilFailed = 1 // the first failure skips the rest
} TQhxMcTaskExecution;

typedef enum TQhxAbrinMcFirmwareUpdateLogObtaining {
    qhxAbrinMcFirmwareUpdateLogIgnore = 0,
    qhxAbrinMcFirmwareUpdateLogObtainInitially = 1
} TQhxAbrinMcFirmwareUpdateLogObtaining;

typedef enum TQhxAbrinMcFirmwareUpdateLogBlocking {
    qhxAbrinMcFirmwareUpdateLogSkipBlocking = 0,
    qhxAbrinMcFirmwareUpdateLogBlock = 1
} TQhxAbrinMcFirmwareUpdateLogBlocking;

// TQhxNativeMcLogParameter bits of a log record's assigned values.
enum {
    qhxNativeMcLogParameterAccount = 0,
    qhxNativeMcLogParameterAux,
    qhxNativeMcLogParameterBusId,
    qhxNativeMcLogParameterCardId,
    qhxNativeMcLogParameterDelivery,
    qhxNativeMcLogParameterGroupId,
    qhxNativeMcLogParameterId,
    qhxNativeMcLogParameterNumericValue,
    qhxNativeMcLogParameterPhoneNumber,
    qhxNativeMcLogParameterScheduledItem,
    qhxNativeMcLogParameterSerial,
    qhxNativeMcLogParameterSourceId,
    qhxNativeMcLogParameterZoneId
};

// TQhxNativeMcSource
enum {
    qhxNativeMcSourceDevice = 0,
    qhxNativeMcSourceInput = 1,
    qhxNativeMcSourceGroup = 2,
    qhxNativeMcSourceZone = 3,
    qhxNativeMcSourceBattery = 4,
    qhxNativeMcSourcePower = 5,
    qhxNativeMcSourceTamper = 6,
    qhxNativeMcSourceCommunicator = 7,
    qhxNativeMcSourceCommunicatorGsm = 8,
    qhxNativeMcSourceAccessPoint = 9,
    qhxNativeMcSourceReader = 10,
    qhxNativeMcSourceFuse = 11,
    qhxNativeMcSourceOutput = 12
};

// TQhxNativeMcState numbers used by the library and the simulator (38 values in all, Normal = 0).
enum {
    qhxNativeMcStateNormal = 0,
    qhxNativeMcStateInputShort = 1,
    qhxNativeMcStateInputBreak = 3,
    qhxNativeMcStateAlarm = 11,
    qhxNativeMcStateDeviceVirgin = 12,
    qhxNativeMcStateDeviceLoading = 13,
    qhxNativeMcStateDeviceOffline = 14,
    qhxNativeMcStateDeviceEnrollment = 15,
    qhxNativeMcStateDeviceSlave = 16,
    qhxNativeMcStateDoorOpen = 17,
    qhxNativeMcStateDoorFreePass = 18,
    qhxNativeMcStateDoorBlocked = 19,
    qhxNativeMcStateDeviceLogPresent = 20,
    qhxNativeMcStateDeviceFirmwareUpdate = 21,
    qhxNativeMcStateOutputOn = 22,
    qhxNativeMcStateDisconnected = 23,
    qhxNativeMcStateBypassed = 29
};

// Source-state assigned-value bits.
enum {
    qhxNativeMcSourceStateAssignedStates = 0,
    qhxNativeMcSourceStateAssignedLevel1,
    qhxNativeMcSourceStateAssignedLevel2,
    qhxNativeMcSourceStateAssignedCardId,
    qhxNativeMcSourceStateAssignedLogId,
    qhxNativeMcSourceStateAssignedFirmwareVersion,
    qhxNativeMcSourceStateAssignedUserId,
    qhxNativeMcSourceStateAssignedText
};

// Announce assigned-value bits.
enum {
    qhxNativeMcDeviceAnnounceBusId = 0,
    qhxNativeMcDeviceAnnounceName = 1,
    qhxNativeMcDeviceAnnounceSerial = 2,
    qhxNativeMcDeviceAnnounceStates = 3,
    qhxNativeMcDeviceAnnounceTypeId = 4,
    qhxNativeMcDeviceAnnounceVersion = 5
};

#pragma pack(push, 1)
// Log record, 80 bytes, little-endian.
typedef struct TQhxNativeMcLogRecord {
    uint16_t Account;
    uint16_t AssignedValues;
    uint16_t Aux;
    uint8_t BusId;
    uint8_t CardId[5];
    uint32_t Code;
    double DateTime; // days since 1899-12-30, device time
    uint8_t Further[34];
    uint8_t ScheduledItemAction;
    uint8_t ScheduledItemId;
    uint8_t ScheduledItemType;
    uint8_t Serial[6];
    uint8_t Reserved[13];
} TQhxNativeMcLogRecord;

// Source state, 296 bytes.
typedef struct TQhxNativeMcSourceState {
    uint8_t AssignedValues;
    uint8_t CardId[5];
    uint8_t Reserved1[2];
    uint32_t Level1;
    uint32_t Level2;
    uint32_t LogId;
    uint8_t Reserved2[4];
    uint8_t Source;
    uint8_t Reserved3[3];
    uint32_t SourceId;
    uint8_t States[5];
    uint8_t Further[259];
} TQhxNativeMcSourceState;

// Announce, 104 bytes. The 32-bit slot at 92 cannot hold a pointer on this platform: it is always 0 and
// StateCount 0; an announcing device's states arrive as a source-state publish instead.
typedef struct TQhxNativeMcDeviceAnnounceParameters {
    uint8_t AssignedValues;
    uint8_t BusId;
    uint8_t NameLength;
    char Name[80];
    uint8_t Serial[6];
    uint8_t Reserved1[3];
    uint32_t StatesSlot;
    uint32_t StateCount;
    uint16_t TypeId;
    uint16_t Version;
} TQhxNativeMcDeviceAnnounceParameters;
#pragma pack(pop)

// The 19 callback slots, in this order; any slot may be null.
typedef struct TQhxApiCallbacks {
    void (*FMcConnectionActivityEstablished)(QhxHandle connection);
    void (*FMcConnectionActivityMissing)(QhxHandle connection);
    void (*FMcConnectionActivityRestore)(QhxHandle connection);
    void (*FMcConnectionChanged)(QhxHandle connection, int32_t a, int32_t b);
    // address in host order (a.b.c.d is a<<24|b<<16|c<<8|d)
    void (*FMcConnectionUDPChanged)(QhxHandle connection, int32_t addressKnown, int32_t addressChanged,
                                    uint32_t address, uint16_t port);
    // an unauthentic datagram arrived from the connection's peer address; count so far
    void (*FMcConnectionUDPSabotage)(QhxHandle connection, uint32_t count);
    void (*FMcInstanceFinalized)(QhxHandle handle);
    void (*FMcJobFinished)(QhxHandle job, const char* errorMessage, TQhxMcTaskState state);
    void (*FMcJobProgress)(QhxHandle job, int32_t progress);
    void (*FMcJobStarted)(QhxHandle job);
    void (*FMcPortActivated)(QhxHandle port);
    void (*FMcPortDeactivated)(QhxHandle port);
    void (*FNativeMcDeviceAnnounce)(QhxHandle connection, QhxHandle masterDevice,
                                    const TQhxNativeMcDeviceAnnounceParameters* parameters);
    void (*FNativeMcDeviceSerialChanged)(QhxHandle device, const TQhxNativeMdDeviceSerial* serial);
    void (*FNativeMcLogPublish)(QhxHandle connection, const TQhxNativeMcLogRecord* records, int32_t count);
    void (*FNativeMcSourceStatePublish)(QhxHandle device, const TQhxNativeMcSourceState* states,
                                        int32_t count);
    void (*FNativeMcTypePublish)(QhxHandle device, uint16_t typeCode, uint32_t version);
    void (*FTE1McProtocolChanged)(QhxHandle protocol);
    void (*FTE1McProtocolSabotageKey)(QhxHandle protocol);
} TQhxApiCallbacks;

// Counters of the datagrams and frames the library received and sent.
typedef struct TQhxApiStatistics {
    uint64_t Received;
    uint64_t Accepted;
    uint64_t DroppedTruncated;
    uint64_t DroppedOversized;
    uint64_t DroppedForged;
    uint64_t DroppedReplayed;
    uint64_t DroppedMalformed;
    uint64_t DroppedUnexpected;
    uint64_t Sent;
    uint64_t Retries;
    uint64_t SendFailed; // frames a serial line took only in part (or not at all)
} TQhxApiStatistics;

// ---- manager ----
int32_t QhxApiManager_Startup(void);
int32_t QhxApiManager_SetCallbacks(const TQhxApiCallbacks* callbacks);
void QhxApiManager_Shutdown(void);
// Settings: "SerialPort.COM<n>" (device path; default /dev/ttyS<n-1>), "RequestTimeoutMs" (300),
// "RequestRetries" (3), "ActivityPeriodMs" (5000, for connections created with period 0).
int32_t QhxApiManager_SetSetting(const char* name, const char* value);
// The alertable wait: handles I/O and timers and runs the due callbacks for at most timeoutMs
// (-1: until something was handled). Answers the number of callbacks run, -1 on a wrong thread.
int32_t QhxApiManager_Wait(int32_t timeoutMs);
int32_t QhxApiManager_Dispatch(void);
// A descriptor that polls readable while the library has work; then call QhxApiManager_Dispatch.
int32_t QhxApiManager_GetWaitDescriptor(void);
// Any thread: makes a running QhxApiManager_Wait return.
void QhxApiManager_Wake(void);
int32_t QhxApiManager_GetStatistics(TQhxApiStatistics* statistics);
// Buffer gets the text of the calling thread's last error; Length holds the buffer's size in characters
// and receives the text's length with its terminating zero. False when the buffer was too small.
int32_t QhxApiGetLastErrorMessage(char* buffer, int32_t* length);
int32_t QhxApiMcHandle_Close(QhxHandle handle);

// ---- objects ----
QhxHandle QhxApiNativeMcHost_Create(const TQhxNativeMdDeviceSerial* serial);
QhxHandle QhxApiNativeMcDevice_Create(const TQhxNativeMdDeviceSerial* serial, uint16_t typeCode);
QhxHandle QhxApiNativeMcDeviceMaster_Create(const TQhxNativeMdDeviceSerial* serial, uint16_t typeCode);
QhxHandle QhxApiCorraMcDevice_Create(const TQhxNativeMdDeviceSerial* serial, uint16_t typeCode);
// Local port 0 takes any free port; QhxApiMcPortUDP_GetLocalPort tells which.
QhxHandle QhxApiMcPortUDP_Create(uint16_t localPort);
int32_t QhxApiMcPortUDP_GetLocalPort(QhxHandle port);
QhxHandle QhxApiMcPortRS232_Create(int32_t comNumber, int32_t baudRate);
QhxHandle QhxApiTE1McKey_Create(const uint8_t* key32, const uint8_t* substitutionTable128, int32_t flags);
QhxHandle QhxApiTE1McProtocol_Create(const QhxHandle* keys, int32_t keyCount, int32_t kind, int32_t reserved,
                                     int32_t options, int32_t maxFrame);
QhxHandle QhxApiT53McProtocol_Create(uint8_t busId);
QhxHandle QhxApiAbrinMcProtocol_Create(void);
QhxHandle QhxApiZorvanMcProtocol_Create(void);
QhxHandle QhxApiSarvoMcProtocol_Create(void);
QhxHandle QhxApiBelvoMcProtocol_Create(void);
QhxHandle QhxApiCorraMcProtocol_Create(void);
QhxHandle QhxApiIlvanMcProtocol_Create(void);
// address in host order, 0 with port 0: learnt from the device's first authentic datagram
QhxHandle QhxApiMcConnectionUDP_Create(QhxHandle port, QhxHandle device, QhxHandle transport,
                                       QhxHandle command, int32_t periodMs, uint32_t address,
                                       uint16_t remotePort);
QhxHandle QhxApiMcConnectionRS232_Create(QhxHandle port, QhxHandle device, QhxHandle transport,
                                         QhxHandle command, int32_t periodMs);
QhxHandle QhxApiCorraMcConnection_Create(QhxHandle slave, QhxHandle master, int32_t periodMs, uint8_t busId);
QhxHandle QhxApiNativeMcDeviceSlaveConnection_Create(QhxHandle slave, QhxHandle master, int32_t periodMs,
                                                     uint8_t busId);
QhxHandle QhxApiIlvanMcTransitConnection_Create(QhxHandle slave, QhxHandle master, QhxHandle command);

// ---- jobs and task framing ----
QhxHandle QhxApiMcJob_Create(QhxHandle task);
QhxHandle QhxApiMcTaskBlock_Create(const QhxHandle* tasks, int32_t count, TQhxMcTaskExecution execution);
QhxHandle QhxApiMcTaskDelay_Create(uint32_t delayMs);
QhxHandle QhxApiMcTaskInstanceLock_Create(QhxHandle task, QhxHandle device);
QhxHandle QhxApiIlvanMcTaskTransitJob_Create(QhxHandle masterCommand, QhxHandle slaveConnection,
                                             QhxHandle task);

// ---- Abrin command tasks ----
QhxHandle QhxApiAbrinMcTaskTypeGet_Create(QhxHandle command, int32_t publish);
QhxHandle QhxApiAbrinMcTaskTypeExGet_Create(QhxHandle command, QhxHandle slaveConnection, int32_t publish);
QhxHandle QhxApiAbrinMcTaskStateGet_Create(QhxHandle command, int32_t publish);
QhxHandle QhxApiAbrinMcTaskStateExGet_Create(QhxHandle command);
QhxHandle QhxApiAbrinMcTaskStateSet_Create(QhxHandle command, const TQhxNativeMcSourceState* states,
                                           int32_t count);
QhxHandle QhxApiAbrinMcTaskStateExSet_Create(QhxHandle command);
int32_t QhxApiAbrinMcTaskStateExSet_Append(QhxHandle task, QhxHandle slaveConnection, int32_t count,
                                           const TQhxNativeMcSourceState* states);
// withTimeZone: the device keeps its own time zone and gets UTC; otherwise the host's local time
QhxHandle QhxApiAbrinMcTaskDateTimeSet_Create(QhxHandle command, int32_t withTimeZone);
QhxHandle QhxApiAbrinMcTaskPollEx_Create(QhxHandle command, int32_t periodMs);
QhxHandle QhxApiAbrinMcTaskLogGet_Create(QhxHandle command, int32_t fromRecord);
QhxHandle QhxApiAbrinMcTaskReboot_Create(QhxHandle command);
QhxHandle QhxApiAbrinMcTaskRebootEx_Create(QhxHandle command, QhxHandle slaveConnection);
QhxHandle QhxApiAbrinMcTaskFactorySettingsSet_Create(QhxHandle command);
QhxHandle QhxApiAbrinMcTaskFactorySettingsExSet_Create(QhxHandle command, QhxHandle slaveConnection);
QhxHandle QhxApiAbrinMcTaskEepromSetFull_Create(QhxHandle command, const uint8_t* data, const uint8_t* mask,
                                                uint32_t size, uint32_t sectorSize, int32_t state,
                                                int32_t isServiceDevice);
QhxHandle QhxApiAbrinMcTaskEepromExSetEx_Create(QhxHandle command, QhxHandle slaveConnection, int32_t state);
int32_t QhxApiAbrinMcTaskEepromExSetEx_Append(QhxHandle task, uint32_t address, const uint8_t* data,
                                              const uint8_t* mask, uint32_t size, uint32_t sectorSize);
QhxHandle QhxApiAbrinMcTaskEepromGetEx_Create(QhxHandle command, uint32_t address, uint32_t size,
                                              uint32_t sectorSize);
int32_t QhxApiAbrinMcTaskEepromGetEx_GetResult(QhxHandle task, uint8_t* buffer, uint32_t size);
QhxHandle QhxApiAbrinMcTaskEepromExGetEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                                uint32_t address, uint32_t size, uint32_t sectorSize);
int32_t QhxApiAbrinMcTaskEepromExGetEx_GetResult(QhxHandle task, uint8_t* buffer, uint32_t size);
// The device's CRC-16 (CRC-16/ARC) of a memory range or of a table as it holds them, to compare with the
// checksum of what was loaded. _GetResult gives the checksum and the number of bytes summed after success.
QhxHandle QhxApiAbrinMcTaskEepromChecksumGet_Create(QhxHandle command, QhxHandle slaveConnection,
                                                    uint32_t address, uint32_t size);
QhxHandle QhxApiCorraMcTaskTableChecksumGet_Create(QhxHandle command, QhxHandle slaveConnection,
                                                   uint8_t table, uint8_t index);
int32_t QhxApiMcTaskChecksum_GetResult(QhxHandle task, uint16_t* checksum, uint32_t* size);
QhxHandle QhxApiAbrinMcTaskFirmwareUpdate_Create(QhxHandle command, const uint8_t* image, uint32_t length,
                                                 uint32_t blockSize,
                                                 TQhxAbrinMcFirmwareUpdateLogObtaining obtaining,
                                                 TQhxAbrinMcFirmwareUpdateLogBlocking blocking);
// record: 40 bytes (see the temporary card record)
QhxHandle QhxApiAbrinMcTaskTemporaryCardAdd_Create(QhxHandle command, const uint8_t* record40);
QhxHandle QhxApiAbrinMcTaskTemporaryCardDelete_Create(QhxHandle command, const uint8_t* cardId5);
// records: 44 bytes each
QhxHandle QhxApiAbrinMcTaskCardExAddEx_Create(QhxHandle command, const uint8_t* records, int32_t count);
QhxHandle QhxApiAbrinMcTaskCardExSynchronize_Create(QhxHandle command, const uint8_t* records, int32_t count);
QhxHandle QhxApiAbrinMcTaskAntipassbackReset_Create(QhxHandle command);
QhxHandle QhxApiAbrinMcTaskAntipassbackStart_Create(QhxHandle command);
QhxHandle QhxApiAbrinMcTaskAntipassbackStop_Create(QhxHandle command);

// ---- Corra command tasks ----
QhxHandle QhxApiCorraMcTaskTypeGet_Create(QhxHandle command, QhxHandle slaveConnection, int32_t publish);
QhxHandle QhxApiCorraMcTaskStateGet_Create(QhxHandle command);
QhxHandle QhxApiCorraMcTaskStateSet_Create(QhxHandle command);
int32_t QhxApiCorraMcTaskStateSet_Append(QhxHandle task, QhxHandle slaveConnection, int32_t count,
                                         const TQhxNativeMcSourceState* states);
QhxHandle QhxApiCorraMcTaskDateTimeSet_Create(QhxHandle command, int32_t withTimeZone);
QhxHandle QhxApiCorraMcTaskReboot_Create(QhxHandle command, QhxHandle slaveConnection);
QhxHandle QhxApiCorraMcTaskFactorySettingsSet_Create(QhxHandle command, QhxHandle slaveConnection);
QhxHandle QhxApiCorraMcTaskEepromSetEx_Create(QhxHandle command, QhxHandle slaveConnection, int32_t state);
int32_t QhxApiCorraMcTaskEepromSetEx_Append(QhxHandle task, uint32_t address, const uint8_t* data,
                                            const uint8_t* mask, uint32_t size, uint32_t sectorSize);
QhxHandle QhxApiCorraMcTaskEepromGetEx_Create(QhxHandle command, QhxHandle slaveConnection, uint32_t address,
                                              uint32_t size, uint32_t sectorSize);
int32_t QhxApiCorraMcTaskEepromGetEx_GetResult(QhxHandle task, uint8_t* buffer, uint32_t size);
QhxHandle QhxApiCorraMcTaskFirmwareUpdate_Create(QhxHandle command, const uint8_t* image, uint32_t length,
                                                 uint32_t blockSize);
QhxHandle QhxApiCorraMcTaskLogEnsureEmpty_Create(QhxHandle command, int32_t state);
// records: 40 + 5 x extraGroups bytes each
QhxHandle QhxApiCorraMcTaskCardTemporaryAddEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                                     const uint8_t* records, int32_t count,
                                                     int32_t extraGroups);
QhxHandle QhxApiCorraMcTaskCardTemporaryDeleteEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                                        const uint8_t* cardIds5, int32_t count);
QhxHandle QhxApiCorraMcTaskCardSetEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                            const uint8_t* records24, int32_t count);
QhxHandle QhxApiCorraMcTaskHolidaySetEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                               const uint8_t* records2, int32_t count);
QhxHandle QhxApiCorraMcTaskTimezoneSetEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                                const uint8_t* records4, int32_t count);
QhxHandle QhxApiCorraMcTaskWeekzoneSetEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                                const uint8_t* bytes, int32_t blockCount, int32_t blockSize);
QhxHandle QhxApiCorraMcTaskAccessForGroupsSetEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                                       const uint8_t* bytes, int32_t cardCount,
                                                       int32_t groupCount);
QhxHandle QhxApiCorraMcTaskShiftSetEx_Create(QhxHandle command, QhxHandle slaveConnection, int32_t table,
                                             const uint8_t* records6, int32_t count);
QhxHandle QhxApiCorraMcTaskScheduledManagementSetEx_Create(QhxHandle command, QhxHandle slaveConnection,
                                                           const uint8_t* records8, int32_t count);
QhxHandle QhxApiCorraMcTaskLogicalGroupAssignmentSet_Create(QhxHandle command, const uint8_t* records2,
                                                            int32_t count);
QhxHandle QhxApiCorraMcTaskTimeStandardSetEx_Create(QhxHandle command, const uint8_t* rules7, int32_t count);
QhxHandle QhxApiCorraMcTaskConstantsSet_Create(QhxHandle command, QhxHandle slaveConnection);
int32_t QhxApiCorraMcTaskConstantsSet_SetCardIdLength(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetCardGroupsCount(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetCardTriesCount(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetCardsCount(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetDaysPerWeek(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetFacilityCodesCount(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetFlags(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetLogicalGroupsCount(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetSchedulesCount(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetTemporaryCardsCount(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetTimezonesPerDay(QhxHandle task, uint16_t value);
int32_t QhxApiCorraMcTaskConstantsSet_SetWeekzonesCount(QhxHandle task, uint16_t value);

// ---- time-zone database (any thread; IANA data of the system's tzdata) ----
typedef struct TQcxApiDateTime {
    int64_t Value; // milliseconds since 1970-01-01 00:00 (UTC or local, as the call says)
} TQcxApiDateTime;

// One interval: from Start (UTC) on, local time = UTC + UtcOffset seconds, of which Save seconds are
// daylight saving (UtcOffset = standard offset + Save).
typedef struct TQcxApiTimeZoneInterval {
    TQcxApiDateTime Start;
    int32_t UtcOffset;
    int32_t Save;
} TQcxApiTimeZoneInterval;

QhxHandle QcxApiTimeZoneDatabaseIana_Create(void);
int32_t QcxApiTimeZoneDatabaseIana_GetLocationCount(QhxHandle database);
// language 0 English, 1 Russian, 2 Ukrainian; localized names fall back to the identifier
int32_t QcxApiTimeZoneDatabaseIana_GetLocation(QhxHandle database, int32_t index, int32_t language, char* id,
                                               int32_t idSize, char* name, int32_t nameSize);
// The intervals of a location from 1970 to 2037; the handle names an interval list.
QhxHandle QcxApiTimeZoneDatabaseIana_GetIntervals(QhxHandle database, int32_t index);
int32_t QcxApiTimeZoneDatabaseIana_GetIntervalCount(QhxHandle intervals);
int32_t QcxApiTimeZoneDatabaseIana_GetInterval(QhxHandle intervals, int32_t index,
                                               TQcxApiTimeZoneInterval* interval);
TQcxApiDateTime QcxApiTimeZoneDatabaseIana_UtcToLocal(QhxHandle intervals, TQcxApiDateTime utc);
TQcxApiDateTime QcxApiDateTime_FromParts(int32_t year, int32_t month, int32_t day, int32_t hour,
                                         int32_t minute, int32_t second, int32_t millisecond);
void QcxApiDateTime_ToParts(TQcxApiDateTime value, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                            int32_t* minute, int32_t* second, int32_t* millisecond);
int32_t QcxApiTimeZoneDatabase_Close(QhxHandle handle);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
