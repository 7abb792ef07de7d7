/*
 * Finds recorders on the network by one UDP exchange. ScanDvr sends the probe text from a fresh
 * socket and reads datagrams on that same socket until a deadline. It passes each one to
 * ParseScanAnswer, which either rejects it or rebuilds it in one canonical spelling. Duplicates
 * are compared by that spelling, so the parser decides both what is accepted and what counts as
 * the same recorder. No state outlives a call.
 */
#include "core/video/DvrHelper.h"

#include "rtl/Exception.h"
#include "rtl/FileDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>

namespace kord {

const char* const DvrProbeText = "KORD-DVR-PROBE";

namespace {

// from_chars stops at the first character that is no digit, so the end check is what refuses
// "16x". On a range failure value has already been written, so it may be used only after a true
// result.
bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

} // namespace

std::optional<std::string> TDvrHelper::ParseScanAnswer(const std::string& answer) {
    static const char* const Names[] = {"IP:", "SERIAL:", "CH:", "PORT:"};
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = answer.find('|', start);
        // A trailing bar yields one more, empty field, so it fails the count of four below just as
        // a missing field does.
        fields.push_back(answer.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (fields.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        if (fields[i].rfind(Names[i], 0) != 0) return std::nullopt;
        fields[i].erase(0, std::char_traits<char>::length(Names[i]));
    }
    in_addr address{};
    int32_t channels = 0, port = 0;
    const bool printable =
        std::all_of(fields[1].begin(), fields[1].end(), [](unsigned char c) { return c > ' ' && c < 0x7f; });
    if (inet_pton(AF_INET, fields[0].c_str(), &address) != 1 || fields[1].empty() || !printable ||
        !ParseNumber(fields[2], 1, 64, channels) || !ParseNumber(fields[3], 1, 65535, port))
        return std::nullopt;
    // The numbers are printed anew, so "CH:016" and "CH:16" give the same line and count as one
    // answer in ScanDvr.
    return "IP:" + fields[0] + "|SERIAL:" + fields[1] + "|CH:" + std::to_string(channels) +
           "|PORT:" + std::to_string(port);
}

std::vector<std::string> TDvrHelper::ScanDvr(const std::string& address, uint16_t port,
                                             std::chrono::milliseconds wait) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        throw Exception("The recorder search address " + address + " is not an IPv4 address");
    TFileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0) throw Exception("The recorder search cannot open a socket");
    const std::string probe = DvrProbeText;
    if (::sendto(socket.Get(), probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) < 0)
        throw Exception("The recorder search cannot reach " + address);

    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        // A negative timeout would make poll wait without end. The cast truncates, so a rest below
        // 1 ms ends the search too.
        if (left <= 0) break;
        pollfd p{socket.Get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[512];
        const ssize_t n = ::recv(socket.Get(), buffer, sizeof buffer, 0);
        // For UDP a result of 0 is an empty datagram, not a closed connection, so the search goes
        // on until the deadline.
        if (n <= 0) continue;
        if (auto line = ParseScanAnswer(std::string(buffer, static_cast<std::size_t>(n)));
            line && std::find(lines.begin(), lines.end(), *line) == lines.end())
            lines.push_back(*line);
    }
    return lines;
}

} // namespace kord
