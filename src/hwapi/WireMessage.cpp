/*
 * Converts a TWireMessage to the bytes that get sealed and back, and draws the numbers a sender
 * starts with. Encoder and decoder walk the same field order, 44 header bytes and then the
 * payload, so a change to one needs the same change in the other. NewSession repeats its draw on 0
 * because DecodeMessage refuses a zero sender session.
 */
#include "hwapi/WireMessage.h"

#include "rtl/Exception.h"
#include "rtl/HexText.h"

#include <chrono>
#include <cstdio>
#include <openssl/rand.h>

namespace kord::qhx {

std::vector<uint8_t> EncodeMessage(const TWireMessage& m) {
    TLeWriter w;
    w.Bytes.reserve(WireHeaderSize + m.Payload.size());
    w.U8(m.Kind).U8(m.Command).U8(m.BusId).U8(m.Status).U64(m.Sequence).U64(m.Acknowledge);
    w.Raw(m.Serial.data(), m.Serial.size());
    w.U64(m.SenderSession).U64(m.ReceiverSession);
    w.U16(static_cast<uint16_t>(m.Payload.size()));
    w.Raw(m.Payload.data(), m.Payload.size());
    return std::move(w.Bytes);
}

std::optional<TWireMessage> DecodeMessage(std::span<const uint8_t> bytes) {
    TLeReader r(bytes);
    TWireMessage m;
    m.Kind = r.U8();
    m.Command = r.U8();
    m.BusId = r.U8();
    m.Status = r.U8();
    m.Sequence = r.U64();
    m.Acknowledge = r.U64();
    r.Raw(m.Serial.data(), m.Serial.size());
    m.SenderSession = r.U64();
    m.ReceiverSession = r.U64();
    uint16_t length = r.U16();
    // Ok() has to be asked as well: after a short read both length and Remaining() are 0 and would
    // match.
    if (!r.Ok() || length > MaxPayloadSize || r.Remaining() != length) return std::nullopt;
    if (m.Kind < wkRequest || m.Kind > wkSession || m.Sequence == 0 || m.SenderSession == 0)
        return std::nullopt;
    auto payload = r.Take(length);
    m.Payload.assign(payload.begin(), payload.end());
    return m;
}

std::string SerialToText(const TSerial& serial) {
    return HexEncode(serial);
}

uint64_t NewSession() {
    uint64_t session = 0;
    while (session == 0)
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&session), sizeof session) != 1)
            throw Exception("Cannot draw a session number");
    return session;
}

uint64_t InitialSequence() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // The shift leaves 16 numbers per microsecond, so a sender slower than that stays below its
    // next start value.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) << 4;
}

} // namespace kord::qhx
