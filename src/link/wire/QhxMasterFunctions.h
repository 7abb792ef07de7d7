#pragma once
// The native functions whose choice depends on how a device is reached (its master type): a null entry
// means that way has no such function and the operation is skipped. Calls through these tables are
// traced under the names of one table of (function, name) pairs.
#include "hwapi/QhxApi.h"
#include "link/wire/QhxNativeTrace.h"
#include "rtl/Trace.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

namespace kord {

enum TMasterType : uint8_t;

struct TQhxMasterFunctions {
    QhxHandle (*DeviceCreate)(const TQhxNativeMdDeviceSerial*, uint16_t);
    // mtIlvan has none here: its slaves go through a transit connection
    QhxHandle (*SlaveConnectionCreate)(QhxHandle slave, QhxHandle master, int32_t periodMs, uint8_t busId);
    QhxHandle (*TypeGet)(QhxHandle command, QhxHandle slaveConnection, int32_t publish);
    QhxHandle (*StateGet)(QhxHandle command);
    QhxHandle (*DateTimeSet)(QhxHandle command, int32_t withTimeZone);
    QhxHandle (*StateSetCreate)(QhxHandle command);
    int32_t (*StateSetAppend)(QhxHandle task, QhxHandle slaveConnection, int32_t count,
                              const TQhxNativeMcSourceState* states);
    QhxHandle (*FactorySettings)(QhxHandle command, QhxHandle slaveConnection);
    QhxHandle (*Reboot)(QhxHandle command, QhxHandle slaveConnection);
    QhxHandle (*MemoryWriteCreate)(QhxHandle command, QhxHandle slaveConnection, int32_t state);
    int32_t (*MemoryWriteAppend)(QhxHandle task, uint32_t address, const uint8_t* data, const uint8_t* mask,
                                 uint32_t size, uint32_t sectorSize);
    QhxHandle (*MemoryReadCreate)(QhxHandle command, QhxHandle slaveConnection, uint32_t address,
                                  uint32_t size, uint32_t sectorSize);
    int32_t (*MemoryReadResult)(QhxHandle task, uint8_t* buffer, uint32_t size);
};

const TQhxMasterFunctions& QhxMasterFunctions(TMasterType type);

// Any native function, as the key of the name table.
using TQhxAnyFunction = void (*)();

template <class R, class... P>
TQhxAnyFunction QhxAnyFunction(R (*function)(P...)) {
    return reinterpret_cast<TQhxAnyFunction>(function);
}

// The names of the functions the per-master tables hold. A function missing from the table is
// "UNKNOWN". The last lookup is kept: a call is traced by name before and after it.
class TQhxFunctionNames {
public:
    const char* Find(TQhxAnyFunction function) const;
    // every (function, name) pair of the table
    static std::size_t Count();
    static TQhxAnyFunction FunctionAt(std::size_t index);
    static const char* NameAt(std::size_t index);

private:
    mutable TQhxAnyFunction FLastFunction = nullptr;
    mutable const char* FLastName = nullptr;
};

namespace qhx_master_call {

template <class T>
std::string Argument(T value) {
    if constexpr (std::is_pointer_v<T>) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<const void*>(value));
        return text;
    } else {
        return std::to_string(value);
    }
}

} // namespace qhx_master_call

// A call through a per-master table: traced as its name with the arguments (handles and numbers as
// numbers, buffers as addresses) before it, and the name, " returns " and the result after it.
template <class R, class... P>
R QhxMasterCall(const TQhxFunctionNames& names, R (*function)(P...), std::type_identity_t<P>... arguments) {
    const bool traced = QhxTraceLevel() > 0;
    if (traced) {
        std::string text = std::string(names.Find(QhxAnyFunction(function))) + "(";
        const char* separator = "";
        ((text += separator + qhx_master_call::Argument(arguments), separator = ", "), ...);
        TraceDebug(QhxTraceSubsystem, 1, text + ")");
    }
    const R result = function(arguments...);
    if (traced)
        TraceDebug(QhxTraceSubsystem, 1,
                   std::string(names.Find(QhxAnyFunction(function))) + " returns " + std::to_string(result));
    return result;
}

// A task made by a function of a per-master table; a failed creation is traced under that function's
// name with the library's reason, and 0 answered.
template <class... P>
QhxHandle QhxMasterCreated(const TQhxFunctionNames& names, QhxHandle (*function)(P...),
                           std::type_identity_t<P>... arguments) {
    return QhxTraced(names.Find(QhxAnyFunction(function)), QhxMasterCall(names, function, arguments...));
}

} // namespace kord
