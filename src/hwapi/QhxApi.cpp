// The C entry points of libqhxapi.so: argument checks, the thread check and the building of tasks.
#include "hwapi/QhxApi.h"

#include "hwapi/ApiManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <functional>

using namespace kord::qhx;

// Callers hand over and receive these records as raw memory, so size and offsets are part of the C
// interface. A changed field or packing must stop the build here rather than shift the fields at
// run time.
static_assert(sizeof(TQhxNativeMcLogRecord) == 80);
static_assert(offsetof(TQhxNativeMcLogRecord, Code) == 12 && offsetof(TQhxNativeMcLogRecord, DateTime) == 16);
static_assert(offsetof(TQhxNativeMcLogRecord, ScheduledItemAction) == 58 &&
              offsetof(TQhxNativeMcLogRecord, Serial) == 61);
// AddStateSteps copies an array of these straight into the request, so this layout is also what
// goes out in the payload.
static_assert(sizeof(TQhxNativeMcSourceState) == 296);
static_assert(offsetof(TQhxNativeMcSourceState, Source) == 24 &&
              offsetof(TQhxNativeMcSourceState, States) == 32);
// The serial starts at the odd offset 83, so a field added before it would move it without any
// padding to hide the change.
static_assert(sizeof(TQhxNativeMcDeviceAnnounceParameters) == 104);
static_assert(offsetof(TQhxNativeMcDeviceAnnounceParameters, Serial) == 83 &&
              offsetof(TQhxNativeMcDeviceAnnounceParameters, TypeId) == 100);

namespace {

// Shorthand for the one manager that owns the objects behind the handles; the entry points keep no
// state of their own.
TApiManager& M() {
    return TApiManager::Instance();
}

// Runs fn on the library's thread; wrong thread or an error sets the last error and answers fail.
template <class F, class R = std::invoke_result_t<F>>
R Call(F&& fn, R fail = R{}) {
    // The check comes before fn, so a refused call touches no object of the manager. Two texts
    // tell a call before the start from a call on a wrong thread.
    if (!M().OnThread()) {
        SetLastError(M().Started() ? "The library was called from another thread than the one that started it"
                                   : "The library is not started");
        return fail;
    }
    try {
        return fn();
    } catch (const std::exception& e) {
        // No exception derived from std::exception leaves Call: its text becomes the last error
        // and the caller sees the fail value, which is 0 for handles and int32_t unless another
        // one is passed.
        SetLastError(e.what());
        return fail;
    }
}

// Ends the entry point from any depth of helpers. It must run inside Call, which turns the
// exception into the last error and the fail value.
[[noreturn]] void Fail(const std::string& text) {
    throw kord::Exception(text);
}

// Looks a handle up as a T and fails with the handle's number in the text, so that callers of Need
// can use the reference without a check. The word in what names the argument in the message, as in
// "Invalid port handle 7".
template <class T>
T& Need(QhxHandle handle, const char* what) {
    T* object = M().Find<T>(handle);
    if (object == nullptr) Fail(std::string("Invalid ") + what + " handle " + std::to_string(handle));
    return *object;
}

// Command, E1 and T53 protocols share one class, so finding the object is not enough: the kind
// must be checked too, or a transport protocol would pass as a command protocol.
TProtocolObject& NeedCommand(QhxHandle handle) {
    auto& p = Need<TProtocolObject>(handle, "command protocol");
    if (p.Kind != TProtocolObject::pkCommand)
        Fail("Handle " + std::to_string(handle) + " is no command protocol");
    return p;
}

// A null pointer is accepted with a count of 0, which is how a caller passes an empty list. The
// 64-bit count keeps unsigned sizes intact: a uint32_t of 3000000000 stays positive here instead
// of being reported as negative.
void NeedBuffer(const void* p, int64_t count, const char* what) {
    if (count < 0) Fail(std::string("Negative count of ") + what);
    if (count > 0 && p == nullptr) Fail(std::string("No buffer for ") + what);
}

// A null serial gives six zero bytes, not an error, so the create functions accept a missing
// serial.
TSerial ToSerial(const TQhxNativeMdDeviceSerial* serial) {
    TSerial s{};
    if (serial != nullptr) std::memcpy(s.data(), serial->Bytes, 6);
    return s;
}

// Common way to make a command task: checks the handles, lets setup fill the task and gives it to
// the manager. Slave 0 means no slave connection and skips that check.
QhxHandle NewCommand(TCommandTask::TKind kind, QhxHandle command, QhxHandle slave,
                     const std::function<void(TCommandTask&)>& setup = {}) {
    NeedCommand(command);
    if (slave != 0) Need<TConnectionObject>(slave, "slave connection");
    auto task = std::make_unique<TCommandTask>(kind, command, slave);
    // Setup runs before the manager gets the task. If it throws, as AddStateSteps does on a
    // missing buffer, the unique_ptr frees the half-built task and no handle to it ever exists.
    if (setup) setup(*task);
    return M().Add(std::move(task));
}

// Steps keep the order in which they are added. A step carries a slave of its own, so one task can
// address several slaves; 0 names none.
void AddStep(TCommandTask& t, uint8_t command, std::vector<uint8_t> payload = {}, QhxHandle slave = 0) {
    t.Steps.push_back({command, std::move(payload), slave});
}

// A table in requests of at most 1024 bytes; an empty table still clears the device's.
void AddTableSteps(TCommandTask& t, uint8_t table, uint8_t index, uint16_t p1, uint16_t p2,
                   const uint8_t* bytes, std::size_t size) {
    // Cuts by bytes, not by records, so a record may span two requests; the offset and the total
    // size in the header say where a piece belongs. A table of 2500 bytes becomes pieces of 1024,
    // 1024 and 452 bytes at offsets 0, 1024 and 2048. The 14 header bytes come on top of the
    // piece.
    const std::size_t chunk = 1024;
    std::size_t offset = 0;
    do {
        std::size_t length = std::min(chunk, size - offset);
        TLeWriter w;
        w.U8(table)
            .U8(index)
            .U16(p1)
            .U16(p2)
            .U32(static_cast<uint32_t>(offset))
            .U32(static_cast<uint32_t>(size));
        // An empty table may come with a null pointer, so nothing is read from it when the length
        // is 0.
        if (length > 0) w.Raw(bytes + offset, length);
        AddStep(t, wcTableWrite, std::move(w.Bytes));
        offset += length;
    } while (offset < size);
}

// Records of one size, as many per request as fit.
void AddRecordSteps(TCommandTask& t, uint8_t command, const uint8_t* records, int32_t count, std::size_t size,
                    bool withSize, bool withFlags) {
    // Whole records only: 44-byte records go 23 to a request, 1012 bytes. The lower bound of 1
    // keeps the loop advancing if a record were larger than 1024 bytes, where the division gives
    // 0.
    std::size_t perRequest = std::max<std::size_t>(1, 1024 / size);
    std::size_t i = 0;
    // The body runs once even for count 0 and then adds a request with a record count of 0.
    do {
        std::size_t n = std::min<std::size_t>(perRequest, static_cast<std::size_t>(count) - i);
        TLeWriter w;
        // Bit 0 marks the first request, bit 1 the last. Fifty records of 44 bytes go as 23, 23
        // and 4 with flags 1, 0 and 2; a list that fits one request, or an empty one, gets 3.
        if (withFlags)
            w.U8(static_cast<uint8_t>((i == 0 ? 1 : 0) | (i + n >= static_cast<std::size_t>(count) ? 2 : 0)));
        // The size precedes the count in the payload, and the optional fields shift what follows,
        // so the two switches must match what the command expects.
        if (withSize) w.U16(static_cast<uint16_t>(size));
        w.U16(static_cast<uint16_t>(n));
        if (n > 0) w.Raw(records + i * size, n * size);
        AddStep(t, command, std::move(w.Bytes));
        i += n;
    } while (i < static_cast<std::size_t>(count));
}

void AddStateSteps(TCommandTask& t, const TQhxNativeMcSourceState* states, int32_t count, QhxHandle slave) {
    // Checked here, not in the callers, since both ways of setting states come through this
    // function. A negative count must stop before the loop.
    NeedBuffer(states, count, "states");
    // The second half of the condition lets an empty list through once, so that count 0 still
    // makes a request, with zero states in it. Otherwise the list is cut into messages of at most
    // MaxStatesPerMessage states.
    for (int32_t i = 0; i < count || (i == 0 && count == 0); i += static_cast<int32_t>(MaxStatesPerMessage)) {
        int32_t n = std::min<int32_t>(count - i, MaxStatesPerMessage);
        TLeWriter w;
        w.U16(static_cast<uint16_t>(n));
        // Steps through the caller's array by the size of the struct but copies by
        // SourceStateSize, so the two must be the same number.
        if (n > 0) w.Raw(states + i, std::size_t(n) * SourceStateSize);
        AddStep(t, wcStateSet, std::move(w.Bytes), slave);
        if (count == 0) break;
    }
}

// Shared by the three device entry points below. They make the same kind of object, and which of
// them was called is not recorded; the type code is what tells the devices apart.
QhxHandle NewDevice(const TQhxNativeMdDeviceSerial* serial, uint16_t typeCode) {
    auto device = std::make_unique<TDeviceObject>();
    device->Serial = ToSerial(serial);
    device->TypeCode = typeCode;
    return M().Add(std::move(device));
}

// The command protocols differ in nothing but the family text stored here. Call wraps the whole
// body, so the entry points that use this need no check of their own.
QhxHandle NewCommandProtocol(const char* family) {
    return Call([&] {
        auto p = std::make_unique<TProtocolObject>();
        p->Kind = TProtocolObject::pkCommand;
        p->Family = family;
        return M().Add(std::move(p));
    });
}

// Both ends must be device objects; the transport is not an argument, as the slave is reached
// through its master. The two public functions for slave connections lead here with the same
// arguments.
QhxHandle NewSlaveConnection(QhxHandle slave, QhxHandle master, int32_t period, uint8_t busId) {
    return Call([&] {
        Need<TDeviceObject>(slave, "slave device");
        Need<TDeviceObject>(master, "master device");
        auto c = std::make_unique<TConnectionObject>();
        c->Kind = TConnectionObject::ckSlave;
        c->Device = slave;
        c->Master = master;
        c->PeriodMs = period;
        c->BusId = busId;
        // Connections go through CreateConnection, not the plain Add that serves devices, keys and
        // protocols. The manager takes ownership of the object.
        return M().CreateConnection(std::move(c));
    });
}

// Serves the result functions of all memory reads, with or without a slave.
int32_t CopyResult(QhxHandle task, uint8_t* buffer, uint32_t size) {
    return Call([&] {
        auto& t = Need<TCommandTask>(task, "memory read task");
        if (t.Kind != TCommandTask::ckMemoryRead) Fail("The task is no memory read");
        // Both tests are needed: the task must have succeeded and hold as many bytes as were asked
        // for, so a partial read is never handed out.
        if (!t.Succeeded || t.Result.size() != t.Size) Fail("The memory read did not succeed");
        NeedBuffer(buffer, size, "the result");
        // Copies the smaller of the two sizes. With 256 bytes read, a buffer of 100 gets the first
        // 100 and the call still answers 1; a buffer of 300 keeps its last 44 bytes as they were.
        std::memcpy(buffer, t.Result.data(), std::min<std::size_t>(size, t.Result.size()));
        return int32_t(1);
    });
}

// Just records the range to read; the bytes are collected in the task's Result, from which
// CopyResult takes them after success.
QhxHandle NewMemoryRead(QhxHandle command, QhxHandle slave, uint32_t address, uint32_t size,
                        uint32_t sectorSize) {
    return Call([&] {
        return NewCommand(TCommandTask::ckMemoryRead, command, slave, [&](TCommandTask& t) {
            t.Address = address;
            t.Size = size;
            t.SectorSize = sectorSize;
        });
    });
}

// Adds one block to a memory write made earlier, so a task can write several separate ranges, kept
// in the order of the calls.
int32_t AppendMemory(QhxHandle task, uint32_t address, const uint8_t* data, const uint8_t* mask,
                     uint32_t size, uint32_t sectorSize) {
    return Call([&] {
        auto& t = Need<TCommandTask>(task, "memory write task");
        if (t.Kind != TCommandTask::ckMemoryWrite) Fail("The task is no memory write");
        NeedBuffer(data, size, "memory data");
        // Data and mask are copied, so the caller may free its buffers once the call returns.
        TCommandTask::TBlock block{address, std::vector<uint8_t>(data, data + size), {}, sectorSize};
        // The mask has one byte for each data byte, so it must be as long as the data. With a null
        // mask block.Mask stays empty, which tells a block without a mask from a masked one.
        if (mask != nullptr) block.Mask.assign(mask, mask + size);
        t.Blocks.push_back(std::move(block));
        return int32_t(1);
    });
}

// The image is copied into the task, since the update runs after this call has returned. No slave
// can be named: the task is for the device that the command protocol belongs to.
QhxHandle NewFirmware(QhxHandle command, const uint8_t* image, uint32_t length, uint32_t blockSize) {
    return Call([&] {
        if (image == nullptr || length == 0) Fail("The firmware image is empty");
        return NewCommand(TCommandTask::ckFirmware, command, 0, [&](TCommandTask& t) {
            t.Image.assign(image, image + length);
            t.BlockSize = blockSize;
        });
    });
}

// Stores the value and notes in the mask that it was given, so a constant set to 0 differs from
// one never set. Index 3 sets bit 0x0008, index 11 bit 0x0800. The index is not checked: callers
// must pass a constant one, now 0 to 11, that fits the array and the 16 bits of the mask.
int32_t SetConstant(QhxHandle task, int index, uint16_t value) {
    return Call([&] {
        auto& t = Need<TCommandTask>(task, "constants task");
        if (t.Kind != TCommandTask::ckConstants) Fail("The task is no constants set");
        t.Constants[index] = value;
        t.ConstantMask |= static_cast<uint16_t>(1u << index);
        return int32_t(1);
    });
}

// A command of a single request. The payload can be moved out of the captured variable because
// NewCommand calls setup once at most.
QhxHandle NewSimple(QhxHandle command, QhxHandle slave, uint8_t wire, std::vector<uint8_t> payload = {}) {
    return Call([&] {
        return NewCommand(TCommandTask::ckSimple, command, slave,
                          [&](TCommandTask& t) { AddStep(t, wire, std::move(payload)); });
    });
}

} // namespace

extern "C" {

// ---- manager ----

int32_t QhxApiManager_Startup(void) {
    // Has a try block of its own because Call would refuse: before the start no thread is the
    // library's yet.
    try {
        return M().Startup() ? 1 : 0;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return 0;
    }
}

int32_t QhxApiManager_SetCallbacks(const TQhxApiCallbacks* callbacks) {
    return Call([&] {
        // Null stands for a record with no callbacks set, so passing it takes the earlier ones
        // away. The record is copied out of the caller's memory.
        M().SetCallbacks(callbacks != nullptr ? *callbacks : TQhxApiCallbacks{});
        return int32_t(1);
    });
}

void QhxApiManager_Shutdown(void) {
    // Returns nothing and sets no error: on another thread, or before the start, the call is
    // ignored.
    if (M().OnThread()) M().Shutdown();
}

int32_t QhxApiManager_SetSetting(const char* name, const char* value) {
    return Call([&] {
        // Both texts are checked before they reach the manager. Its refusal gives 0 just as an
        // error does.
        if (name == nullptr || value == nullptr) Fail("No setting name or value");
        return int32_t(M().SetSetting(name, value) ? 1 : 0);
    });
}

// Not wrapped in Call, because that would catch what a callback throws and turn it into a last
// error. The thread check is repeated here for that reason, with -1 as the answer to a refused
// call.
int32_t QhxApiManager_Wait(int32_t timeoutMs) {
    if (!M().OnThread()) {
        SetLastError("The library's wait must run on the thread that started it");
        return -1;
    }
    return M().Wait(timeoutMs); // exceptions from callbacks reach the caller's loop
}

int32_t QhxApiManager_Dispatch(void) {
    // Goes through Wait with a timeout of 0, so the thread check, the -1 and the passing on of
    // callback exceptions are the same.
    return QhxApiManager_Wait(0);
}

int32_t QhxApiManager_GetWaitDescriptor(void) {
    // Fails with -1, as 0 is a valid descriptor number. The caller may poll the descriptor in its
    // own loop, but must not read or close it, since it is the event loop's epoll descriptor.
    return Call([] { return int32_t(M().Loop().GetDescriptor()); }, int32_t(-1));
}

void QhxApiManager_Wake(void) {
    // Has no thread check, unlike its neighbours: waking the loop is the one thing meant to be
    // done from other threads.
    M().Wake();
}

int32_t QhxApiManager_GetStatistics(TQhxApiStatistics* statistics) {
    return Call([&] {
        if (statistics == nullptr) Fail("No statistics record");
        *statistics = M().Statistics();
        return int32_t(1);
    });
}

// Meant to be called twice: first with a null buffer to learn the size, then with a buffer of that
// size. It works without Call, so asking for the message neither needs the library's thread nor
// replaces the message.
int32_t QhxApiGetLastErrorMessage(char* buffer, int32_t* length) {
    if (length == nullptr) return 0;
    const std::string& text = GetLastError();
    // Counts the closing zero: the text "No key" needs 7, and a buffer of 6 gets nothing, answers
    // 0 and finds 7 in the length.
    int32_t needed = static_cast<int32_t>(text.size()) + 1;
    bool fits = buffer != nullptr && *length >= needed;
    // The text is copied whole or not at all; a caller with a small buffer never sees a cut
    // message.
    if (fits) std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(needed));
    *length = needed;
    return fits ? 1 : 0;
}

int32_t QhxApiMcHandle_Close(QhxHandle handle) {
    // One close function for handles of every kind. Answers 0 both when the manager refuses and
    // when the call itself fails.
    return Call([&] { return int32_t(M().Close(handle) ? 1 : 0); });
}

// ---- objects ----

QhxHandle QhxApiNativeMcHost_Create(const TQhxNativeMdDeviceSerial* serial) {
    return Call([&] {
        auto host = std::make_unique<THostObject>();
        host->Serial = ToSerial(serial);
        return M().Add(std::move(host));
    });
}

QhxHandle QhxApiNativeMcDevice_Create(const TQhxNativeMdDeviceSerial* serial, uint16_t typeCode) {
    return Call([&] { return NewDevice(serial, typeCode); });
}

QhxHandle QhxApiNativeMcDeviceMaster_Create(const TQhxNativeMdDeviceSerial* serial, uint16_t typeCode) {
    return Call([&] { return NewDevice(serial, typeCode); });
}

QhxHandle QhxApiCorraMcDevice_Create(const TQhxNativeMdDeviceSerial* serial, uint16_t typeCode) {
    return Call([&] { return NewDevice(serial, typeCode); });
}

QhxHandle QhxApiMcPortUDP_Create(uint16_t localPort) {
    return Call([&] { return M().CreateUdpPort(localPort); });
}

int32_t QhxApiMcPortUDP_GetLocalPort(QhxHandle port) {
    // A failed call gives 0, so read 0 as "no port" and look at the last error.
    return Call([&] { return int32_t(Need<TPortObject>(port, "port").LocalPort); });
}

QhxHandle QhxApiMcPortRS232_Create(int32_t comNumber, int32_t baudRate) {
    return Call([&] {
        // Refused here with the number in the text, before the manager tries to open anything.
        if (comNumber < 1 || comNumber > 255) Fail("Invalid serial port number " + std::to_string(comNumber));
        return M().CreateSerialPort(comNumber, baudRate);
    });
}

QhxHandle QhxApiTE1McKey_Create(const uint8_t* key32, const uint8_t* substitutionTable128, int32_t) {
    return Call([&] {
        if (key32 == nullptr) Fail("No key");
        // the table belongs to the former block cipher; the AEAD has no use for it
        (void)substitutionTable128;
        TKeyBytes bytes;
        // No length comes with the pointer, so the caller must supply as many bytes as TKeyBytes
        // holds.
        std::memcpy(bytes.data(), key32, bytes.size());
        auto key = std::make_unique<TKeyObject>();
        // The key is shared, not owned by its handle alone: protocols made with it hold the same
        // pointer, so it stays alive for them if the key object goes away.
        key->Key = std::make_shared<TWireKey>(bytes);
        return M().Add(std::move(key));
    });
}

QhxHandle QhxApiTE1McProtocol_Create(const QhxHandle* keys, int32_t keyCount, int32_t kind, int32_t, int32_t,
                                     int32_t) {
    return Call([&] {
        NeedBuffer(keys, keyCount, "keys");
        // NeedBuffer lets a count of 0 pass, so the empty list needs this test of its own.
        if (keyCount == 0) Fail("An E1 protocol needs a key");
        auto p = std::make_unique<TProtocolObject>();
        p->Kind = TProtocolObject::pkE1;
        p->TransportKind = kind;
        // The order of the caller's list is kept. An invalid handle anywhere in it throws, and the
        // half-filled protocol is freed with its pointer.
        for (int32_t i = 0; i < keyCount; ++i)
            p->Keys.push_back(Need<TKeyObject>(keys[i], "key").Key);
        return M().Add(std::move(p));
    });
}

// Takes no keys, unlike E1, and carries the bus number instead. Either of the two can be the
// transport of a connection.
QhxHandle QhxApiT53McProtocol_Create(uint8_t busId) {
    return Call([&] {
        auto p = std::make_unique<TProtocolObject>();
        p->Kind = TProtocolObject::pkT53;
        p->BusId = busId;
        return M().Add(std::move(p));
    });
}

// This and the five functions after it differ only in the family name they pass on.
QhxHandle QhxApiAbrinMcProtocol_Create(void) {
    return NewCommandProtocol("Abrin");
}
QhxHandle QhxApiZorvanMcProtocol_Create(void) {
    return NewCommandProtocol("Zorvan");
}
QhxHandle QhxApiSarvoMcProtocol_Create(void) {
    return NewCommandProtocol("Sarvo");
}
QhxHandle QhxApiBelvoMcProtocol_Create(void) {
    return NewCommandProtocol("Belvo");
}
QhxHandle QhxApiCorraMcProtocol_Create(void) {
    return NewCommandProtocol("Corra");
}
QhxHandle QhxApiIlvanMcProtocol_Create(void) {
    return NewCommandProtocol("Ilvan");
}

// Checks all four handles before it builds anything, so an error names the first bad argument and
// leaves nothing behind.
QhxHandle QhxApiMcConnectionUDP_Create(QhxHandle port, QhxHandle device, QhxHandle transport,
                                       QhxHandle command, int32_t periodMs, uint32_t address,
                                       uint16_t remotePort) {
    return Call([&] {
        // UDP and serial ports are one class, told apart by this flag; the serial connection below
        // makes the opposite test.
        if (!Need<TPortObject>(port, "port").Udp) Fail("The port is no UDP port");
        Need<TDeviceObject>(device, "device");
        auto& t = Need<TProtocolObject>(transport, "transport protocol");
        // The reverse of NeedCommand: E1 and T53 both pass, and swapped transport and command
        // arguments are caught at this line.
        if (t.Kind == TProtocolObject::pkCommand) Fail("The transport protocol is a command protocol");
        NeedCommand(command);
        auto c = std::make_unique<TConnectionObject>();
        c->Kind = TConnectionObject::ckUdp;
        c->Port = port;
        c->Device = device;
        c->Transport = transport;
        c->Command = command;
        c->PeriodMs = periodMs;
        // With address and port both 0 the peer stays unknown when the connection is created.
        if (address != 0 || remotePort != 0) {
            c->Peer.sin_family = AF_INET;
            // Address and port come in the host's byte order and are turned into network order
            // here; port 8000, 0x1F40, is stored as the bytes 1F 40.
            c->Peer.sin_addr.s_addr = htonl(address);
            c->Peer.sin_port = htons(remotePort);
            // Marks the peer as known from the start and as fixed, which sets it apart from a
            // connection made without an address.
            c->PeerKnown = c->PeerFixed = true;
        }
        return M().CreateConnection(std::move(c));
    });
}

QhxHandle QhxApiMcConnectionRS232_Create(QhxHandle port, QhxHandle device, QhxHandle transport,
                                         QhxHandle command, int32_t periodMs) {
    return Call([&] {
        // A UDP port handle is valid as a port, so without this test it would end up in a serial
        // connection.
        if (Need<TPortObject>(port, "port").Udp) Fail("The port is no serial port");
        Need<TDeviceObject>(device, "device");
        auto& t = Need<TProtocolObject>(transport, "transport protocol");
        if (t.Kind == TProtocolObject::pkCommand) Fail("The transport protocol is a command protocol");
        NeedCommand(command);
        auto c = std::make_unique<TConnectionObject>();
        // No peer is filled in: the serial port itself determines the line, and the peer fields
        // keep their defaults.
        c->Kind = TConnectionObject::ckSerial;
        c->Port = port;
        c->Device = device;
        c->Transport = transport;
        c->Command = command;
        c->PeriodMs = periodMs;
        return M().CreateConnection(std::move(c));
    });
}

QhxHandle QhxApiCorraMcConnection_Create(QhxHandle slave, QhxHandle master, int32_t periodMs, uint8_t busId) {
    return NewSlaveConnection(slave, master, periodMs, busId);
}

QhxHandle QhxApiNativeMcDeviceSlaveConnection_Create(QhxHandle slave, QhxHandle master, int32_t periodMs,
                                                     uint8_t busId) {
    return NewSlaveConnection(slave, master, periodMs, busId);
}

// Unlike the other slave connections this one names a command protocol and has neither period nor
// bus number, so those two keep their defaults.
QhxHandle QhxApiIlvanMcTransitConnection_Create(QhxHandle slave, QhxHandle master, QhxHandle command) {
    return Call([&] {
        Need<TDeviceObject>(slave, "slave device");
        Need<TDeviceObject>(master, "master device");
        NeedCommand(command);
        auto c = std::make_unique<TConnectionObject>();
        c->Kind = TConnectionObject::ckTransit;
        c->Device = slave;
        c->Master = master;
        c->Command = command;
        return M().CreateConnection(std::move(c));
    });
}

// ---- jobs and framing ----

QhxHandle QhxApiMcJob_Create(QhxHandle task) {
    return Call([&] {
        QhxHandle job = M().CreateJob(task);
        // CreateJob reports a failure as 0 with the last error already set. Throwing that same
        // text again lets Call store it and answer 0 like every other failure.
        if (job == 0) Fail(GetLastError());
        return job;
    });
}

// Combines existing tasks into one that owns them, to be run in the way that execution says. The
// handles are copied, so the caller's array is free after the call.
QhxHandle QhxApiMcTaskBlock_Create(const QhxHandle* tasks, int32_t count, TQhxMcTaskExecution execution) {
    return Call([&] {
        NeedBuffer(tasks, count, "tasks");
        std::vector<QhxHandle> list(tasks, tasks + count);
        // Checks the whole list before anything is marked. If the third task is invalid or taken,
        // the first two remain free for other use.
        for (QhxHandle h : list) {
            auto& t = Need<TTask>(h, "task");
            // A task has one owner at most; a second job or block would run and release the same
            // object again.
            if (t.Owned) Fail("Task " + std::to_string(h) + " belongs to another job or task");
        }
        for (QhxHandle h : list)
            M().Find<TTask>(h)->Owned = true;
        return M().Add(std::make_unique<TBlockTask>(std::move(list), execution));
    });
}

QhxHandle QhxApiMcTaskDelay_Create(uint32_t delayMs) {
    return Call([&] { return M().Add(std::make_unique<TDelayTask>(delayMs)); });
}

QhxHandle QhxApiMcTaskInstanceLock_Create(QhxHandle task, QhxHandle device) {
    return Call([&] {
        auto& t = Need<TTask>(task, "task");
        // The device is checked before the task is marked, so a bad device handle does not leave
        // the task claimed by nobody.
        Need<TDeviceObject>(device, "device");
        if (t.Owned) Fail("The task belongs to another job or task");
        t.Owned = true;
        return M().Add(std::make_unique<TInstanceLockTask>(task, device));
    });
}

// Wraps a task so that it is carried out through a master's command protocol. The slave connection
// may be 0; the wrapped task belongs to the wrapper from here on.
QhxHandle QhxApiIlvanMcTaskTransitJob_Create(QhxHandle masterCommand, QhxHandle slaveConnection,
                                             QhxHandle task) {
    return Call([&] {
        NeedCommand(masterCommand);
        if (slaveConnection != 0) Need<TConnectionObject>(slaveConnection, "slave connection");
        auto& t = Need<TTask>(task, "task");
        // Comes after the handle checks and before the mark, so a refused call leaves the task as
        // it was.
        if (t.Owned) Fail("The task belongs to another job or task");
        t.Owned = true;
        return M().Add(std::make_unique<TTransitTask>(masterCommand, slaveConnection, task));
    });
}

// ---- Abrin tasks ----

QhxHandle QhxApiAbrinMcTaskTypeGet_Create(QhxHandle command, int32_t publish) {
    return Call([&] {
        return NewCommand(TCommandTask::ckTypeGet, command, 0,
                          [&](TCommandTask& t) { t.Publish = publish != 0; });
    });
}

// The same kind of task as the plain type get, with a slave connection added; 0 for the slave
// makes the two equal.
QhxHandle QhxApiAbrinMcTaskTypeExGet_Create(QhxHandle command, QhxHandle slaveConnection, int32_t publish) {
    return Call([&] {
        return NewCommand(TCommandTask::ckTypeGet, command, slaveConnection,
                          [&](TCommandTask& t) { t.Publish = publish != 0; });
    });
}

QhxHandle QhxApiAbrinMcTaskStateGet_Create(QhxHandle command, int32_t publish) {
    return Call([&] {
        return NewCommand(TCommandTask::ckStateGet, command, 0,
                          [&](TCommandTask& t) { t.Publish = publish != 0; });
    });
}

// Leaves Publish at its default, where the function above sets it from the argument.
QhxHandle QhxApiAbrinMcTaskStateExGet_Create(QhxHandle command) {
    return Call([&] { return NewCommand(TCommandTask::ckStateGet, command, 0); });
}

QhxHandle QhxApiAbrinMcTaskStateSet_Create(QhxHandle command, const TQhxNativeMcSourceState* states,
                                           int32_t count) {
    return Call([&] {
        // The states are copied into the steps during this call. A missing buffer or negative
        // count throws in setup, so no task is made.
        return NewCommand(TCommandTask::ckSimple, command, 0,
                          [&](TCommandTask& t) { AddStateSteps(t, states, count, 0); });
    });
}

// Starts without a single step; the append function adds them, one group for each slave.
QhxHandle QhxApiAbrinMcTaskStateExSet_Create(QhxHandle command) {
    return Call([&] { return NewCommand(TCommandTask::ckSimple, command, 0); });
}

int32_t QhxApiAbrinMcTaskStateExSet_Append(QhxHandle task, QhxHandle slaveConnection, int32_t count,
                                           const TQhxNativeMcSourceState* states) {
    return Call([&] {
        auto& t = Need<TCommandTask>(task, "state set task");
        if (slaveConnection != 0) Need<TConnectionObject>(slaveConnection, "slave connection");
        // The slave goes into the steps, not into the task, so repeated calls can set states on
        // several slaves with one task. A count of 0 still adds a request for that slave.
        AddStateSteps(t, states, count, slaveConnection);
        return int32_t(1);
    });
}

// The caller gives no time, just whether the time zone goes along, so the task has to find the
// time itself.
QhxHandle QhxApiAbrinMcTaskDateTimeSet_Create(QhxHandle command, int32_t withTimeZone) {
    return Call([&] {
        return NewCommand(TCommandTask::ckDateTime, command, 0,
                          [&](TCommandTask& t) { t.WithTimeZone = withTimeZone != 0; });
    });
}

QhxHandle QhxApiAbrinMcTaskPollEx_Create(QhxHandle command, int32_t periodMs) {
    return Call([&] {
        return NewCommand(TCommandTask::ckPoll, command, 0, [&](TCommandTask& t) { t.PeriodMs = periodMs; });
    });
}

// The second argument is accepted for the interface's sake and not used.
QhxHandle QhxApiAbrinMcTaskLogGet_Create(QhxHandle command, int32_t) {
    return Call([&] { return NewCommand(TCommandTask::ckLogGet, command, 0); });
}

QhxHandle QhxApiAbrinMcTaskReboot_Create(QhxHandle command) {
    // Carries no payload: the command byte says it all. The variant with a slave differs in the
    // step's target alone.
    return NewSimple(command, 0, wcReboot);
}
QhxHandle QhxApiAbrinMcTaskRebootEx_Create(QhxHandle command, QhxHandle slave) {
    return NewSimple(command, slave, wcReboot);
}
QhxHandle QhxApiAbrinMcTaskFactorySettingsSet_Create(QhxHandle command) {
    return NewSimple(command, 0, wcFactorySettings);
}
QhxHandle QhxApiAbrinMcTaskFactorySettingsExSet_Create(QhxHandle command, QhxHandle slave) {
    return NewSimple(command, slave, wcFactorySettings);
}

// Creates and fills the task in one call, with a single block that starts at address 0. The other
// memory writes are created empty and filled by their append functions.
QhxHandle QhxApiAbrinMcTaskEepromSetFull_Create(QhxHandle command, const uint8_t* data, const uint8_t* mask,
                                                uint32_t size, uint32_t sectorSize, int32_t state, int32_t) {
    return Call([&] {
        NeedBuffer(data, size, "memory data");
        return NewCommand(TCommandTask::ckMemoryWrite, command, 0, [&](TCommandTask& t) {
            // Keeps the low byte of the argument, so values outside 0 to 255 do not survive: 257
            // becomes 1.
            t.State = static_cast<uint8_t>(state);
            TCommandTask::TBlock block{0, std::vector<uint8_t>(data, data + size), {}, sectorSize};
            // As in AppendMemory, the mask must be as long as the data, and null means a block
            // without a mask.
            if (mask != nullptr) block.Mask.assign(mask, mask + size);
            t.Blocks.push_back(std::move(block));
        });
    });
}

// The task has no blocks yet. Add them with the append function before the task goes into a job.
QhxHandle QhxApiAbrinMcTaskEepromExSetEx_Create(QhxHandle command, QhxHandle slave, int32_t state) {
    return Call([&] {
        return NewCommand(TCommandTask::ckMemoryWrite, command, slave,
                          [&](TCommandTask& t) { t.State = static_cast<uint8_t>(state); });
    });
}

int32_t QhxApiAbrinMcTaskEepromExSetEx_Append(QhxHandle task, uint32_t address, const uint8_t* data,
                                              const uint8_t* mask, uint32_t size, uint32_t sectorSize) {
    return AppendMemory(task, address, data, mask, size, sectorSize);
}

QhxHandle QhxApiAbrinMcTaskEepromGetEx_Create(QhxHandle command, uint32_t address, uint32_t size,
                                              uint32_t sectorSize) {
    return NewMemoryRead(command, 0, address, size, sectorSize);
}
int32_t QhxApiAbrinMcTaskEepromGetEx_GetResult(QhxHandle task, uint8_t* buffer, uint32_t size) {
    return CopyResult(task, buffer, size);
}
QhxHandle QhxApiAbrinMcTaskEepromExGetEx_Create(QhxHandle command, QhxHandle slave, uint32_t address,
                                                uint32_t size, uint32_t sectorSize) {
    return NewMemoryRead(command, slave, address, size, sectorSize);
}
int32_t QhxApiAbrinMcTaskEepromExGetEx_GetResult(QhxHandle task, uint8_t* buffer, uint32_t size) {
    return CopyResult(task, buffer, size);
}

// Leaves ChecksumOf unset, which is what makes this a checksum of memory; the table variant below
// sets it and leaves address and size alone.
QhxHandle QhxApiAbrinMcTaskEepromChecksumGet_Create(QhxHandle command, QhxHandle slave, uint32_t address,
                                                    uint32_t size) {
    return Call([&] {
        return NewCommand(TCommandTask::ckChecksum, command, slave, [&](TCommandTask& t) {
            t.Address = address;
            t.Size = size;
        });
    });
}

QhxHandle QhxApiCorraMcTaskTableChecksumGet_Create(QhxHandle command, QhxHandle slave, uint8_t table,
                                                   uint8_t index) {
    return Call([&] {
        // Relies on the table numbers being consecutive, with wtCards the lowest and
        // wtTimeStandard the highest. A table added outside that range would be refused here.
        if (table < wtCards || table > wtTimeStandard) Fail("Unknown table " + std::to_string(table));
        return NewCommand(TCommandTask::ckChecksum, command, slave, [&](TCommandTask& t) {
            t.ChecksumOf = table;
            t.ChecksumIndex = index;
        });
    });
}

int32_t QhxApiMcTaskChecksum_GetResult(QhxHandle task, uint16_t* checksum, uint32_t* size) {
    return Call([&] {
        auto& t = Need<TCommandTask>(task, "checksum task");
        if (t.Kind != TCommandTask::ckChecksum) Fail("The task is no checksum get");
        // Before success the checksum field holds no answer, and a checksum of 0 could not be told
        // from it, so the call fails instead.
        if (!t.Succeeded) Fail("The checksum get did not succeed");
        // The count of 1 makes the pointer mandatory, whereas a null size just means that the
        // caller does not want it.
        NeedBuffer(checksum, 1, "the checksum");
        *checksum = t.Checksum;
        if (size != nullptr) *size = t.ChecksumSize;
        return int32_t(1);
    });
}

// The two callback arguments have no names and are not used; the update is the same as for the
// other family.
QhxHandle QhxApiAbrinMcTaskFirmwareUpdate_Create(QhxHandle command, const uint8_t* image, uint32_t length,
                                                 uint32_t blockSize, TQhxAbrinMcFirmwareUpdateLogObtaining,
                                                 TQhxAbrinMcFirmwareUpdateLogBlocking) {
    return NewFirmware(command, image, length, blockSize);
}

QhxHandle QhxApiAbrinMcTaskTemporaryCardAdd_Create(QhxHandle command, const uint8_t* record40) {
    return Call([&] {
        // A count of 1 turns the buffer check into a plain null check. The caller must supply the
        // full 40 bytes.
        NeedBuffer(record40, 1, "the card record");
        return NewCommand(TCommandTask::ckSimple, command, 0, [&](TCommandTask& t) {
            // The payload is the record size 40, the count 1 and the record, 44 bytes in all.
            AddRecordSteps(t, wcTemporaryCardAdd, record40, 1, 40, true, false);
        });
    });
}

QhxHandle QhxApiAbrinMcTaskTemporaryCardDelete_Create(QhxHandle command, const uint8_t* cardId5) {
    return Call([&] {
        NeedBuffer(cardId5, 1, "the card identifier");
        return NewCommand(TCommandTask::ckSimple, command, 0, [&](TCommandTask& t) {
            // Identifiers have a fixed length of 5 bytes, so no size goes out: two bytes of count
            // and the identifier, 7 in all.
            AddRecordSteps(t, wcTemporaryCardDelete, cardId5, 1, 5, false, false);
        });
    });
}

QhxHandle QhxApiAbrinMcTaskCardExAddEx_Create(QhxHandle command, const uint8_t* records, int32_t count) {
    return Call([&] {
        NeedBuffer(records, count, "card records");
        return NewCommand(TCommandTask::ckSimple, command, 0, [&](TCommandTask& t) {
            // Record size 44 with first and last flags, so a long list is recognisable as one
            // operation over several requests.
            AddRecordSteps(t, wcCardExAdd, records, count, 44, false, true);
        });
    });
}

QhxHandle QhxApiAbrinMcTaskCardExSynchronize_Create(QhxHandle command, const uint8_t* records,
                                                    int32_t count) {
    return Call([&] {
        NeedBuffer(records, count, "card records");
        return NewCommand(TCommandTask::ckSimple, command, 0, [&](TCommandTask& t) {
            // An empty list matters here: it still sends one request, with flags 3 and no records,
            // instead of a task that does nothing.
            AddRecordSteps(t, wcCardExSynchronize, records, count, 44, false, true);
        });
    });
}

// The three antipassback functions send the same command and differ in its one payload byte: 0, 1
// or 2.
QhxHandle QhxApiAbrinMcTaskAntipassbackReset_Create(QhxHandle command) {
    return NewSimple(command, 0, wcAntipassback, {0});
}
QhxHandle QhxApiAbrinMcTaskAntipassbackStart_Create(QhxHandle command) {
    return NewSimple(command, 0, wcAntipassback, {1});
}
QhxHandle QhxApiAbrinMcTaskAntipassbackStop_Create(QhxHandle command) {
    return NewSimple(command, 0, wcAntipassback, {2});
}

// ---- Corra tasks ----

QhxHandle QhxApiCorraMcTaskTypeGet_Create(QhxHandle command, QhxHandle slave, int32_t publish) {
    // Forwards to the function of the other family, since the task is the same and the command
    // protocol handle carries the family. The Corra functions below that forward do it for the
    // same reason.
    return QhxApiAbrinMcTaskTypeExGet_Create(command, slave, publish);
}

QhxHandle QhxApiCorraMcTaskStateGet_Create(QhxHandle command) {
    return Call([&] { return NewCommand(TCommandTask::ckStateGet, command, 0); });
}

QhxHandle QhxApiCorraMcTaskStateSet_Create(QhxHandle command) {
    return QhxApiAbrinMcTaskStateExSet_Create(command);
}

int32_t QhxApiCorraMcTaskStateSet_Append(QhxHandle task, QhxHandle slave, int32_t count,
                                         const TQhxNativeMcSourceState* states) {
    return QhxApiAbrinMcTaskStateExSet_Append(task, slave, count, states);
}

QhxHandle QhxApiCorraMcTaskDateTimeSet_Create(QhxHandle command, int32_t withTimeZone) {
    return QhxApiAbrinMcTaskDateTimeSet_Create(command, withTimeZone);
}
QhxHandle QhxApiCorraMcTaskReboot_Create(QhxHandle command, QhxHandle slave) {
    return NewSimple(command, slave, wcReboot);
}
QhxHandle QhxApiCorraMcTaskFactorySettingsSet_Create(QhxHandle command, QhxHandle slave) {
    return NewSimple(command, slave, wcFactorySettings);
}
QhxHandle QhxApiCorraMcTaskEepromSetEx_Create(QhxHandle command, QhxHandle slave, int32_t state) {
    return QhxApiAbrinMcTaskEepromExSetEx_Create(command, slave, state);
}
int32_t QhxApiCorraMcTaskEepromSetEx_Append(QhxHandle task, uint32_t address, const uint8_t* data,
                                            const uint8_t* mask, uint32_t size, uint32_t sectorSize) {
    return AppendMemory(task, address, data, mask, size, sectorSize);
}
QhxHandle QhxApiCorraMcTaskEepromGetEx_Create(QhxHandle command, QhxHandle slave, uint32_t address,
                                              uint32_t size, uint32_t sectorSize) {
    return NewMemoryRead(command, slave, address, size, sectorSize);
}
int32_t QhxApiCorraMcTaskEepromGetEx_GetResult(QhxHandle task, uint8_t* buffer, uint32_t size) {
    return CopyResult(task, buffer, size);
}
QhxHandle QhxApiCorraMcTaskFirmwareUpdate_Create(QhxHandle command, const uint8_t* image, uint32_t length,
                                                 uint32_t blockSize) {
    return NewFirmware(command, image, length, blockSize);
}

// A task kind of its own rather than a simple command, so it has no steps here; of the state
// argument the low byte is kept.
QhxHandle QhxApiCorraMcTaskLogEnsureEmpty_Create(QhxHandle command, int32_t state) {
    return Call([&] {
        return NewCommand(TCommandTask::ckLogEnsureEmpty, command, 0,
                          [&](TCommandTask& t) { t.State = static_cast<uint8_t>(state); });
    });
}

QhxHandle QhxApiCorraMcTaskCardTemporaryAddEx_Create(QhxHandle command, QhxHandle slave,
                                                     const uint8_t* records, int32_t count,
                                                     int32_t extraGroups) {
    return Call([&] {
        NeedBuffer(records, count, "card records");
        // The bound keeps a record within one request: 150 groups give 40 + 750 = 790 bytes, below
        // the 1024 that AddRecordSteps fills. A negative number would wrap to a huge size in the
        // conversion.
        if (extraGroups < 0 || extraGroups > 150) Fail("Invalid number of further groups");
        return NewCommand(TCommandTask::ckSimple, command, slave, [&](TCommandTask& t) {
            // Each further group adds 5 bytes. With 10 groups a record has 90 bytes and 11 of them
            // fit a request; the size goes out with them, as it varies.
            AddRecordSteps(t, wcTemporaryCardAdd, records, count, 40 + 5 * std::size_t(extraGroups), true,
                           false);
        });
    });
}

QhxHandle QhxApiCorraMcTaskCardTemporaryDeleteEx_Create(QhxHandle command, QhxHandle slave,
                                                        const uint8_t* cardIds5, int32_t count) {
    return Call([&] {
        NeedBuffer(cardIds5, count, "card identifiers");
        return NewCommand(TCommandTask::ckSimple, command, slave, [&](TCommandTask& t) {
            // At 5 bytes apiece 204 identifiers, 1020 bytes, go into a request.
            AddRecordSteps(t, wcTemporaryCardDelete, cardIds5, count, 5, false, false);
        });
    });
}

// Body of the table functions. It uses the names command and slave from the function around it, so
// both must exist there. The count is checked before it is converted to size_t, where a negative
// one would turn into a huge size. The index and the two parameters are narrowed to 8 and 16 bits.
#define KORD_TABLE_TASK(records, count, size, table, index, p1, p2)                                          \
    Call([&] {                                                                                               \
        NeedBuffer(records, count, "table records");                                                         \
        return NewCommand(TCommandTask::ckSimple, command, slave, [&](TCommandTask& t) {                     \
            AddTableSteps(t, table, static_cast<uint8_t>(index), static_cast<uint16_t>(p1),                  \
                          static_cast<uint16_t>(p2), records, std::size_t(count) * (size));                  \
        });                                                                                                  \
    })

QhxHandle QhxApiCorraMcTaskCardSetEx_Create(QhxHandle command, QhxHandle slave, const uint8_t* records24,
                                            int32_t count) {
    // Most tables pass their record size as the first parameter and 0 as the second. A hundred
    // cards make 2400 bytes, sent as 1024, 1024 and 352, so some cards are split between two
    // requests.
    return KORD_TABLE_TASK(records24, count, 24, wtCards, 0, 24, 0);
}
QhxHandle QhxApiCorraMcTaskHolidaySetEx_Create(QhxHandle command, QhxHandle slave, const uint8_t* records2,
                                               int32_t count) {
    return KORD_TABLE_TASK(records2, count, 2, wtHolidays, 0, 2, 0);
}
QhxHandle QhxApiCorraMcTaskTimezoneSetEx_Create(QhxHandle command, QhxHandle slave, const uint8_t* records4,
                                                int32_t count) {
    return KORD_TABLE_TASK(records4, count, 4, wtTimezones, 0, 4, 0);
}
QhxHandle QhxApiCorraMcTaskWeekzoneSetEx_Create(QhxHandle command, QhxHandle slave, const uint8_t* bytes,
                                                int32_t blockCount, int32_t blockSize) {
    // The macro checks the count but not the record size, so a negative size is made 0 here. The
    // table is then empty and goes out as one request without data.
    if (blockSize < 0) blockSize = 0;
    // Here the parameters are the number of blocks and the size of one, not a record size: 3
    // blocks of 10 bytes send 3, 10 and 30 bytes of data.
    return KORD_TABLE_TASK(bytes, blockCount, std::size_t(blockSize), wtWeekzones, 0, blockCount, blockSize);
}
QhxHandle QhxApiCorraMcTaskAccessForGroupsSetEx_Create(QhxHandle command, QhxHandle slave,
                                                       const uint8_t* bytes, int32_t cardCount,
                                                       int32_t groupCount) {
    // Same guard as for the week zones: a negative group count would become a huge record size in
    // the conversion.
    if (groupCount < 0) groupCount = 0;
    // A matrix with one byte for each card and group, stored card by card; both dimensions go
    // along so that the receiver can find a cell.
    return KORD_TABLE_TASK(bytes, cardCount, std::size_t(groupCount), wtAccessForGroups, 0, cardCount,
                           groupCount);
}
QhxHandle QhxApiCorraMcTaskShiftSetEx_Create(QhxHandle command, QhxHandle slave, int32_t table,
                                             const uint8_t* records6, int32_t count) {
    // The one table function that uses the index: the caller's table number selects which shift
    // table is written, and the records have 6 bytes.
    return KORD_TABLE_TASK(records6, count, 6, wtShifts, table, 6, 0);
}
QhxHandle QhxApiCorraMcTaskScheduledManagementSetEx_Create(QhxHandle command, QhxHandle slave,
                                                           const uint8_t* records8, int32_t count) {
    return KORD_TABLE_TASK(records8, count, 8, wtScheduledManagements, 0, 8, 0);
}
QhxHandle QhxApiCorraMcTaskLogicalGroupAssignmentSet_Create(QhxHandle command, const uint8_t* records2,
                                                            int32_t count) {
    // This function takes no slave, but the macro needs the name, so a local 0 stands for "none".
    QhxHandle slave = 0;
    return KORD_TABLE_TASK(records2, count, 2, wtLogicalGroups, 0, 2, 0);
}
QhxHandle QhxApiCorraMcTaskTimeStandardSetEx_Create(QhxHandle command, const uint8_t* rules7, int32_t count) {
    // Again a local 0 for the macro, as the rules are not sent to a slave.
    QhxHandle slave = 0;
    return KORD_TABLE_TASK(rules7, count, 7, wtTimeStandard, 0, 7, 0);
}

// Starts with an empty mask; the setters below fill in the constants one by one, in any order, and
// a repeated call replaces the earlier value.
QhxHandle QhxApiCorraMcTaskConstantsSet_Create(QhxHandle command, QhxHandle slave) {
    return Call([&] { return NewCommand(TCommandTask::ckConstants, command, slave); });
}
// The number passed by this and the following setters is the constant's place in the array and its
// bit in the mask, so the numbers must stay distinct and must not be reordered.
int32_t QhxApiCorraMcTaskConstantsSet_SetCardIdLength(QhxHandle t, uint16_t v) {
    return SetConstant(t, 0, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetCardGroupsCount(QhxHandle t, uint16_t v) {
    return SetConstant(t, 1, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetCardTriesCount(QhxHandle t, uint16_t v) {
    return SetConstant(t, 2, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetCardsCount(QhxHandle t, uint16_t v) {
    return SetConstant(t, 3, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetDaysPerWeek(QhxHandle t, uint16_t v) {
    return SetConstant(t, 4, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetFacilityCodesCount(QhxHandle t, uint16_t v) {
    return SetConstant(t, 5, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetFlags(QhxHandle t, uint16_t v) {
    return SetConstant(t, 6, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetLogicalGroupsCount(QhxHandle t, uint16_t v) {
    return SetConstant(t, 7, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetSchedulesCount(QhxHandle t, uint16_t v) {
    return SetConstant(t, 8, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetTemporaryCardsCount(QhxHandle t, uint16_t v) {
    return SetConstant(t, 9, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetTimezonesPerDay(QhxHandle t, uint16_t v) {
    return SetConstant(t, 10, v);
}
int32_t QhxApiCorraMcTaskConstantsSet_SetWeekzonesCount(QhxHandle t, uint16_t v) {
    // Index 11 is the highest in use. A further constant needs room in the array and one of the
    // four bits left in the 16-bit mask.
    return SetConstant(t, 11, v);
}

} // extern "C"
