#pragma once
// The native functions whose choice depends on how a device is reached (its master type): a null entry
// means that way has no such function and the operation is skipped.
#include "hwapi/QhxApi.h"

#include <cstdint>

namespace kord {

enum TMasterType : uint8_t;

struct TQhxMasterFunctions {
    QhxHandle (*DeviceCreate)(const TQhxNativeMdDeviceSerial*, uint16_t);
    const char* DeviceCreateName;
    // mtIlvan has none here: its slaves go through a transit connection
    QhxHandle (*SlaveConnectionCreate)(QhxHandle slave, QhxHandle master, int32_t periodMs, uint8_t busId);
    const char* SlaveConnectionCreateName;
    QhxHandle (*TypeGet)(QhxHandle command, QhxHandle slaveConnection, int32_t publish);
    const char* TypeGetName;
    QhxHandle (*StateGet)(QhxHandle command);
    const char* StateGetName;
    QhxHandle (*DateTimeSet)(QhxHandle command, int32_t withTimeZone);
    const char* DateTimeSetName;
    QhxHandle (*StateSetCreate)(QhxHandle command);
    int32_t (*StateSetAppend)(QhxHandle task, QhxHandle slaveConnection, int32_t count,
                              const TQhxNativeMcSourceState* states);
    const char* StateSetName;
    QhxHandle (*FactorySettings)(QhxHandle command, QhxHandle slaveConnection);
    const char* FactorySettingsName;
    QhxHandle (*Reboot)(QhxHandle command, QhxHandle slaveConnection);
    const char* RebootName;
    QhxHandle (*MemoryWriteCreate)(QhxHandle command, QhxHandle slaveConnection, int32_t state);
    int32_t (*MemoryWriteAppend)(QhxHandle task, uint32_t address, const uint8_t* data, const uint8_t* mask,
                                 uint32_t size, uint32_t sectorSize);
    const char* MemoryWriteName;
    QhxHandle (*MemoryReadCreate)(QhxHandle command, QhxHandle slaveConnection, uint32_t address,
                                  uint32_t size, uint32_t sectorSize);
    int32_t (*MemoryReadResult)(QhxHandle task, uint8_t* buffer, uint32_t size);
    const char* MemoryReadName;
};

const TQhxMasterFunctions& QhxMasterFunctions(TMasterType type);

} // namespace kord
