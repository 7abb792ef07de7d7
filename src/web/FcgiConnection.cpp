/*
 * Writes FastCGI records and reads a peer's byte stream back into whole requests. Feed adds bytes
 * to one buffer, Parse cuts complete records from it, and OnRecord either answers a record into
 * FReplies or adds it to the single request being built. That request is complete once its
 * parameter and input streams have both been closed by an empty record. Parse then stops until
 * TakeRequest hands the request over and resets the state, so a further Feed is needed to read
 * what is already buffered.
 */
#include "web/FcgiConnection.h"

namespace kord {

namespace fcgi {

// Numbers go high byte first: 300 bytes of content give the length bytes 1 and 44. Only 16 bits of
// the length are written, so longer content would leave a header that disagrees with what follows
// it. The padding length is 0, so the next record starts right after the content.
void AppendRecord(std::string& out, uint8_t type, uint16_t requestId, std::string_view content) {
    const char header[HeaderSize] = {static_cast<char>(Version1),
                                     static_cast<char>(type),
                                     static_cast<char>(requestId >> 8),
                                     static_cast<char>(requestId & 0xFF),
                                     static_cast<char>(content.size() >> 8),
                                     static_cast<char>(content.size() & 0xFF),
                                     0,
                                     0};
    out.append(header, HeaderSize);
    out.append(content);
}

void AppendEndRequest(std::string& out, uint16_t requestId, uint32_t appStatus, uint8_t protocolStatus) {
    AppendRecord(out, Stdout, requestId, {});
    // The application's status fills the first four bytes, high byte first, and the protocol
    // status the fifth; the refusals in OnRecord spell out the same layout.
    const char body[8] = {static_cast<char>(appStatus >> 24),
                          static_cast<char>((appStatus >> 16) & 0xFF),
                          static_cast<char>((appStatus >> 8) & 0xFF),
                          static_cast<char>(appStatus & 0xFF),
                          static_cast<char>(protocolStatus),
                          0,
                          0,
                          0};
    AppendRecord(out, EndRequest, requestId, std::string_view(body, sizeof body));
}

// Both lengths come before both texts: FCGI_MPXS_CONNS with the value "0" becomes the bytes 15 and
// 1, then 16 bytes of text.
void AppendNameValue(std::string& out, std::string_view name, std::string_view value) {
    for (const size_t length : {name.size(), value.size()}) {
        if (length < 0x80) {
            out.push_back(static_cast<char>(length));
        } else {
            // The top bit marks the four-byte form, which leaves 31 bits for the length: 200 is
            // written as 80 00 00 C8 in hex.
            out.push_back(static_cast<char>(((length >> 24) & 0x7F) | 0x80));
            out.push_back(static_cast<char>((length >> 16) & 0xFF));
            out.push_back(static_cast<char>((length >> 8) & 0xFF));
            out.push_back(static_cast<char>(length & 0xFF));
        }
    }
    out.append(name);
    out.append(value);
}

} // namespace fcgi

namespace {

// A length of a name-value pair: one byte below 128, else four with the top bit set.
size_t FcgiTakeLength(std::string_view& bytes) {
    if (bytes.empty()) throw EFcgiProtocol("a parameter's length is cut off");
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80) {
        bytes.remove_prefix(1);
        return first;
    }
    if (bytes.size() < 4) throw EFcgiProtocol("a parameter's length is cut off");
    // The marker bit is masked off, so 80 00 01 2C in hex reads as 300. Without the casts to
    // unsigned char, a byte above 127 could be sign-extended and spoil the higher bits.
    const size_t length = (static_cast<size_t>(first & 0x7F) << 24) |
                          (static_cast<size_t>(static_cast<unsigned char>(bytes[1])) << 16) |
                          (static_cast<size_t>(static_cast<unsigned char>(bytes[2])) << 8) |
                          static_cast<size_t>(static_cast<unsigned char>(bytes[3]));
    bytes.remove_prefix(4);
    return length;
}

void FcgiDecodeNameValues(std::string_view bytes, TFcgiParams& pairs) {
    while (!bytes.empty()) {
        const size_t nameLength = FcgiTakeLength(bytes);
        const size_t valueLength = FcgiTakeLength(bytes);
        // The first test keeps the subtraction in the second from wrapping below zero.
        if (nameLength > bytes.size() || valueLength > bytes.size() - nameLength)
            throw EFcgiProtocol("a parameter runs past its record");
        // The pair's strings are copies, so they outlive the buffer being decoded. Repeated names
        // are all kept, in the order sent.
        pairs.emplace_back(bytes.substr(0, nameLength), bytes.substr(nameLength, valueLength));
        bytes.remove_prefix(nameLength + valueLength);
    }
}

} // namespace

void TFcgiConnection::Feed(std::string_view bytes) {
    FIn.append(bytes);
    Parse();
}

// The swaps leave the caller's old contents in FParams and FInput, and ResetRequest clears them.
// It also zeroes the id and the keep flag, so these are copied out first.
void TFcgiConnection::TakeRequest(uint16_t& requestId, bool& keepConnection, TFcgiParams& params,
                                  std::string& input) {
    requestId = FRequestId;
    keepConnection = FKeepConnection;
    params.swap(FParams);
    input.swap(FInput);
    ResetRequest();
}

void TFcgiConnection::Parse() {
    while (!FComplete && FIn.size() - FRead >= fcgi::HeaderSize) {
        const auto* header = reinterpret_cast<const unsigned char*>(FIn.data() + FRead);
        if (header[0] != fcgi::Version1)
            throw EFcgiProtocol("a record of version " + std::to_string(header[0]));
        const auto requestId = static_cast<uint16_t>((header[2] << 8) | header[3]);
        const size_t length = static_cast<size_t>((header[4] << 8) | header[5]);
        const size_t padding = header[6];
        // Nothing is consumed from a partial record; its header is read again at the next Feed.
        if (FIn.size() - FRead < fcgi::HeaderSize + length + padding) break;
        const uint8_t type = header[1];
        const std::string_view content(FIn.data() + FRead + fcgi::HeaderSize, length);
        // The position moves on before the record is handled, but the buffer itself stays
        // untouched because content still points into it.
        FRead += fcgi::HeaderSize + length + padding;
        OnRecord(type, requestId, content);
    }
    // Compacting waits until the loop is over, when no view into FIn is in use. Consumed bytes in
    // front of a remainder are erased only from 64 KiB on, so that the remainder is not moved
    // after each small read.
    if (FRead == FIn.size()) {
        FIn.clear();
        FRead = 0;
    } else if (FRead >= 64 * 1024) {
        FIn.erase(0, FRead);
        FRead = 0;
    }
}

void TFcgiConnection::OnRecord(uint8_t type, uint16_t requestId, std::string_view content) {
    if (requestId == 0) {
        OnManagementRecord(type, content);
        return;
    }
    if (type == fcgi::BeginRequest) {
        // The role takes the first two bytes of the body and the flags the third.
        if (content.size() < 8) throw EFcgiProtocol("a BEGIN_REQUEST record is cut off");
        const auto role = static_cast<uint16_t>((static_cast<unsigned char>(content[0]) << 8) |
                                                static_cast<unsigned char>(content[1]));
        const bool keep = (static_cast<unsigned char>(content[2]) & fcgi::FlagKeepConnection) != 0;
        if (FBegun) {
            if (requestId == FRequestId) throw EFcgiProtocol("a request begun twice");
            // One request at a time on a connection.
            fcgi::AppendRecord(FReplies, fcgi::EndRequest, requestId,
                               std::string_view("\0\0\0\0\x01\0\0\0", 8));
            return;
        }
        if (role != fcgi::RoleResponder) {
            // The fifth byte, 3, is UnknownRole. FBegun stays false, so the refused request's
            // later records are passed over.
            fcgi::AppendRecord(FReplies, fcgi::EndRequest, requestId,
                               std::string_view("\0\0\0\0\x03\0\0\0", 8));
            if (!keep) FKeepOpen = false;
            return;
        }
        FBegun = true;
        FRequestId = requestId;
        FKeepConnection = keep;
        return;
    }
    // Records of a request that is not the active one are passed over.
    if (!FBegun || requestId != FRequestId) return;
    switch (type) {
    // An abort gets here only while its request is still being read. Parse stops at a whole
    // request and TakeRequest clears FBegun, so an abort that comes later is passed over by the
    // check above.
    case fcgi::AbortRequest: {
        fcgi::AppendEndRequest(FReplies, requestId, 0, fcgi::RequestComplete);
        if (!FKeepConnection) FKeepOpen = false;
        ResetRequest();
        return;
    }
    case fcgi::Params:
        if (FParamsEnded) throw EFcgiProtocol("parameters after their end");
        if (content.empty()) {
            FParamsEnded = true;
            // Decoding waits for the end of the stream because a pair may be split between two
            // records.
            FcgiDecodeNameValues(FParamBytes, FParams);
            FParamBytes.clear();
        } else {
            // The limit is checked before the bytes are added; exactly MaxParamsSize still passes.
            if (FParamBytes.size() + content.size() > MaxParamsSize)
                throw EFcgiProtocol("parameters of more than " + std::to_string(MaxParamsSize) + " bytes");
            FParamBytes.append(content);
        }
        break;
    case fcgi::Stdin:
        if (FInputEnded) throw EFcgiProtocol("input after its end");
        if (content.empty()) {
            FInputEnded = true;
        } else {
            if (FInput.size() + content.size() > MaxInputSize)
                throw EFcgiProtocol("a request body of more than " + std::to_string(MaxInputSize) + " bytes");
            FInput.append(content);
        }
        break;
    case fcgi::Data:
        return; // the filter role's stream; a responder has none to read
    default:
        throw EFcgiProtocol("a record of type " + std::to_string(type) + " from the web server");
    }
    // The two streams may end in either order. A request without a body still needs its empty
    // STDIN record to complete.
    FComplete = FParamsEnded && FInputEnded;
}

void TFcgiConnection::OnManagementRecord(uint8_t type, std::string_view content) {
    if (type == fcgi::GetValues) {
        TFcgiParams asked;
        FcgiDecodeNameValues(content, asked);
        std::string answer;
        // "0" says that requests are not multiplexed, in line with the refusal in OnRecord. Other
        // names are left out of the answer.
        for (const auto& [name, value] : asked)
            if (name == "FCGI_MPXS_CONNS") fcgi::AppendNameValue(answer, name, "0");
        // An answer can outgrow its question: 3855 names with empty values take 17 bytes each,
        // 65535 in all, but 18 bytes each in the answer, 69390.
        if (answer.size() > fcgi::MaxContent) throw EFcgiProtocol("a GET_VALUES record asks too much");
        fcgi::AppendRecord(FReplies, fcgi::GetValuesResult, 0, answer);
        return;
    }
    // The body's first byte gives the unrecognised type back to the peer.
    const char body[8] = {static_cast<char>(type), 0, 0, 0, 0, 0, 0, 0};
    fcgi::AppendRecord(FReplies, fcgi::UnknownType, 0, std::string_view(body, sizeof body));
}

// Clears only what belongs to one request. FIn, FRead, FReplies and FKeepOpen belong to the
// connection and must survive, as the next request's bytes may already be buffered.
void TFcgiConnection::ResetRequest() {
    FBegun = false;
    FComplete = false;
    FRequestId = 0;
    FKeepConnection = false;
    FParamsEnded = false;
    FInputEnded = false;
    FParamBytes.clear();
    FParams.clear();
    FInput.clear();
}

} // namespace kord
