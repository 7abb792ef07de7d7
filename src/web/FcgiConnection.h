#pragma once
// The FastCGI records of one connection as the service reads them: bytes go in as they arrive, whole
// requests (their parameters and body) come out, and the records the service owes the peer at once (the
// answers to management records, the refusal of a second request on the connection) are collected for
// sending. Nothing here waits: the service's I/O thread feeds it whatever a read gave. A peer that breaks
// the protocol or sends more than the limits raises EFcgiProtocol, and the service drops the connection.
//
// Also the writing side: an answer's text framed as STDOUT records and the request's end.
#include "rtl/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kord {

class EFcgiProtocol : public Exception {
public:
    using Exception::Exception;
};

namespace fcgi {

constexpr uint8_t Version1 = 1;
constexpr uint8_t BeginRequest = 1;
constexpr uint8_t AbortRequest = 2;
constexpr uint8_t EndRequest = 3;
constexpr uint8_t Params = 4;
constexpr uint8_t Stdin = 5;
constexpr uint8_t Stdout = 6;
constexpr uint8_t Stderr = 7;
constexpr uint8_t Data = 8;
constexpr uint8_t GetValues = 9;
constexpr uint8_t GetValuesResult = 10;
constexpr uint8_t UnknownType = 11;

constexpr uint16_t RoleResponder = 1;
constexpr uint8_t FlagKeepConnection = 1;

constexpr uint8_t RequestComplete = 0;
constexpr uint8_t CantMultiplexConnection = 1;
constexpr uint8_t UnknownRole = 3;

constexpr size_t HeaderSize = 8;
constexpr size_t MaxContent = 65535;

// Appends one record with its header; content of at most MaxContent bytes.
void AppendRecord(std::string& out, uint8_t type, uint16_t requestId, std::string_view content);
// Appends the end of a request: an empty STDOUT record (the end of its stream) and END_REQUEST.
void AppendEndRequest(std::string& out, uint16_t requestId, uint32_t appStatus, uint8_t protocolStatus);
// Appends one name-value pair in the protocol's encoding.
void AppendNameValue(std::string& out, std::string_view name, std::string_view value);

} // namespace fcgi

using TFcgiParams = std::vector<std::pair<std::string, std::string>>;

class TFcgiConnection {
public:
    // Far above what nginx sends for a request (its headers are some kilobytes), far below harm.
    static constexpr size_t MaxParamsSize = 64 * 1024;
    static constexpr size_t MaxInputSize = 1024 * 1024;

    // Takes bytes read from the peer and reads as many records as they complete. Parsing stops at a
    // whole request: the bytes after it wait until it is taken and Feed is called again (with no bytes,
    // if none came). Raises EFcgiProtocol.
    void Feed(std::string_view bytes);
    // A whole request has come and waits for TakeRequest.
    bool HasRequest() const { return FComplete; }
    // Part of a request (or of a record) has come: the peer owes the rest.
    bool IsInsideRequest() const { return FBegun || FRead < FIn.size(); }
    // Moves the finished request out; the bytes that came after it are read at the next Feed.
    void TakeRequest(uint16_t& requestId, bool& keepConnection, TFcgiParams& params, std::string& input);
    // Records owed to the peer now; the caller sends and clears them.
    std::string& Replies() { return FReplies; }
    // False once a refused request without FCGI_KEEP_CONN asked the connection to end after the replies.
    bool GetKeepOpen() const { return FKeepOpen; }

private:
    void Parse();
    void OnRecord(uint8_t type, uint16_t requestId, std::string_view content);
    void OnManagementRecord(uint8_t type, std::string_view content);
    void ResetRequest();

    std::string FIn; // bytes read and not yet parsed, from FRead on
    size_t FRead = 0;
    std::string FReplies;
    bool FKeepOpen = true;

    // The request being read.
    bool FBegun = false;
    bool FComplete = false;
    uint16_t FRequestId = 0;
    bool FKeepConnection = false;
    bool FParamsEnded = false;
    bool FInputEnded = false;
    std::string FParamBytes;
    TFcgiParams FParams;
    std::string FInput;
};

} // namespace kord
