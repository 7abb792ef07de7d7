/*
 * Plays network video recorders on the loopback interface: it answers discovery datagrams and HTTP
 * requests with Digest logins, and leaves the video to TRtspStreams. Recorders are added first,
 * then Start binds the ports and starts one thread, which polls all sockets in Serve and handles
 * one connection at a time. Execute takes console commands and changes the recorders' state under
 * FLock, so the next probe or request sees it. The destructor wakes and joins the thread before it
 * closes the sockets.
 */
#include "video/simulator/DvrSimulator.h"

#include "rtl/HexText.h"
#include "video/simulator/RtspStreams.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kord::video {

namespace {

// Used both in the 401 challenge and in the server's own hash. The two must be the same text, or
// no client's response would match.
constexpr const char* Realm = "KordDvr";
// AnswerProbe compares the whole datagram with this text, so a probe with even a trailing newline
// gets no answer.
constexpr const char* ProbeText = "KORD-DVR-PROBE";
// The longest event clip a request may ask for.
constexpr int64_t MaxClipSeconds = 60;

// Gives the 16-byte digest as 32 lower-case hex characters. The letter case matters:
// HandleConnection hashes this text again and compares the result with the client's response as
// plain text.
std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    return HexEncode(std::span<const uint8_t>(digest, size), THexLetters::Lower);
}

// Each byte becomes two characters, so RandomHex(16) gives a nonce of 32. It throws when OpenSSL
// cannot deliver random bytes, rather than returning a predictable value.
std::string RandomHex(int bytes) {
    std::vector<unsigned char> data(static_cast<std::size_t>(bytes));
    if (RAND_bytes(data.data(), bytes) != 1) throw std::runtime_error("no random source");
    return HexEncode(data, THexLetters::Lower);
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes UTC, the form ParseIso reads back: 0 gives "1970-01-01T00:00:00Z".
std::string FormatIso(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// "YYYY-MM-DDTHH:MM:SSZ"; false when it is not that.
bool ParseIso(const std::string& text, int64_t& seconds) {
    std::tm tm{};
    char zone = 0;
    int consumed = 0;
    // %n is not counted in sscanf's result, hence 7 for eight targets. It stores how many
    // characters were read, and comparing that with the size refuses text after the "Z".
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &zone, &consumed) != 7 ||
        zone != 'Z' || static_cast<std::size_t>(consumed) != text.size())
        return false;
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. timegm
    // then takes the fields as UTC, and the computer's time zone has no effect.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    seconds = static_cast<int64_t>(timegm(&tm));
    return true;
}

// Turns "%20" into a space. A "%" without two hex digits after it is kept as it stands, and so is
// "+", which is not read as a space here.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" has size 3, and 0 + 2 < 3 holds, while a
        // cut-off "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() + 0 &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at "&" and "=" before decoding, so an encoded "%26" or "%3D" stays part of its name or
// value. A piece without "=" is dropped, and the last of several equal names wins.
std::map<std::string, std::string> ParseQuery(const std::string& query) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos)
            values[PercentDecode(pair.substr(0, eq))] = PercentDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return values;
}

// The name="value" pairs of a Digest authorization header.
std::map<std::string, std::string> ParseDigest(const std::string& header) {
    std::map<std::string, std::string> values;
    // Skips the scheme word. For Digest username="a", nc=00000001 the result is username -> a and
    // nc -> 00000001.
    std::size_t at = header.find(' ');
    while (at != std::string::npos && at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ','))
            ++at;
        const std::size_t eq = header.find('=', at);
        if (eq == std::string::npos) break;
        const std::string name = header.substr(at, eq - at);
        std::string value;
        at = eq + 1;
        // A quoted value runs to the next quote, so commas inside it are kept, as a uri may need.
        // If the closing quote is missing, parsing stops and the pairs found so far are returned.
        if (at < header.size() && header[at] == '"') {
            const std::size_t close = header.find('"', at + 1);
            if (close == std::string::npos) break;
            value = header.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const std::size_t comma = header.find(',', at);
            value = header.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            // With no further comma this is npos, which ends the outer loop.
            at = comma;
        }
        values[name] = value;
    }
    return values;
}

// send may take only part of the data, so the rest is offered again until all is gone.
// MSG_NOSIGNAL makes a closed connection an error result instead of a SIGPIPE, which would end the
// whole simulator.
bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Codes without a case, such as the 403 and 503 of a refused login, get the phrase "Error".
const char* StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Error";
    }
}

// port goes in and out: 0 lets the system choose a free port, and getsockname reads back the one
// really bound. Only a stream socket is put into listening state. On failure the socket is closed
// before the throw, so nothing leaks.
int BindLoopback(int type, int& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("cannot open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Target is kept exactly as sent, with its query, because the Digest check compares it with the
// signed uri. Path is the part before "?" and is not decoded, while the names and values in Query
// are. Header names are in lower case.
struct THttpRequest {
    std::string Method;
    std::string Target;
    std::string Path;
    std::map<std::string, std::string> Query;
    std::map<std::string, std::string> Headers;
};

// Reads one request head (bodies are not used by the protocol); false when the peer went or sent junk.
bool ReadRequest(int fd, THttpRequest& request) {
    std::string data;
    char chunk[2048];
    // The head may arrive in several pieces, so reading goes on until the blank line that ends it.
    // Each wait lasts at most 5 seconds, since the one server thread can serve nobody else
    // meanwhile. A head above 64 KiB is given up.
    while (data.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        data.append(chunk, static_cast<std::size_t>(n));
        if (data.size() > 65536) return false;
    }
    std::istringstream in(data.substr(0, data.find("\r\n\r\n")));
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    first >> request.Method >> request.Target;
    if (request.Method.empty() || request.Target.empty()) return false;
    while (std::getline(in, line)) {
        // getline splits at "\n" only, so the "\r" of each line is still there and would end up in
        // the header's value. The request line needs no such step, because >> stops at white
        // space.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive in HTTP. Lowering them lets HandleConnection find
        // "authorization" however the client wrote it.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        std::size_t start = colon + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        request.Headers[name] = line.substr(start);
    }
    const std::size_t question = request.Target.find('?');
    request.Path = request.Target.substr(0, question);
    if (question != std::string::npos) request.Query = ParseQuery(request.Target.substr(question + 1));
    return true;
}

} // namespace

// State of one played recorder. Options, the HTTP socket and port and the RtspServer handle are
// set before the server thread starts and then only read. The fields from Offline down change
// while it runs and are used under FLock.
struct TDvrSimulator::TRecorder {
    TRecorderOptions Options;
    int HttpFd = -1;
    int HttpPort = 0;
    int RtspServer = -1;
    // Seconds to add to this computer's clock to get the recorder's. AddRecorder also gives its
    // address to FStreams, so the value is atomic and does not rely on FLock.
    std::atomic<int64_t> ClockOffset{0};
    bool Offline = false;
    // Connections an offline recorder took and holds without a word, until it is back or ends.
    std::vector<int> Held;
    // Why every login is refused now ("locked", "connections"); empty: none is.
    std::string Refusal;
    // What the clock request answers instead of the clock; empty: the clock.
    std::string TimeAnswer;
    std::vector<std::string> Requests;
    std::vector<std::string> Health;
    // The nonces handed out with 401 answers. They stay valid for as long as the recorder exists,
    // so a client may use one for many requests.
    std::set<std::string> Nonces;
};

TDvrSimulator::TDvrSimulator() : FStreams(std::make_unique<TRtspStreams>()) {}

TDvrSimulator::~TDvrSimulator() {
    // The order matters: the flag is set, then a byte in the pipe ends the poll, which has no
    // time-out of its own. Sockets are closed only after the join, as Serve still uses them until
    // then.
    FStop = true;
    // The pipe is made by Start, so there may be none to write to when the simulator was never
    // started.
    if (FWakeFd[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(FWakeFd[1], &byte, 1);
    }
    if (FServer.joinable()) FServer.join();
    for (auto& recorder : FRecorders) {
        if (recorder->HttpFd >= 0) ::close(recorder->HttpFd);
        for (int fd : recorder->Held)
            ::close(fd);
    }
    for (int fd : {FScanFd, FWakeFd[0], FWakeFd[1]})
        if (fd >= 0) ::close(fd);
}

void TDvrSimulator::AddRecorder(const TRecorderOptions& options) {
    // These characters separate fields elsewhere: "|" and ":" in the probe answer, the space in
    // Listing and in the console commands. A serial containing one could not be read back.
    if (options.Serial.empty() || options.Serial.find_first_of(" /|:") != std::string::npos)
        throw std::runtime_error("a recorder's serial is a word without '/', '|' or ':'");
    if (options.Channels < 1 || options.Channels > 64)
        throw std::runtime_error("a recorder has 1 to 64 channels");
    // Find returns the first match, so a second recorder with the same serial could not be reached
    // by any console command.
    if (Find(options.Serial)) throw std::runtime_error("two recorders with the serial " + options.Serial);
    auto recorder = std::make_unique<TRecorder>();
    recorder->Options = options;
    // The address stays valid after the push_back below: only the unique_ptr moves, not the
    // TRecorder it points to.
    recorder->RtspServer =
        FStreams->AddServer(options.User, options.Password, options.Channels, &recorder->ClockOffset);
    FRecorders.push_back(std::move(recorder));
}

// Call once, after the last AddRecorder. Serve walks FRecorders without a lock, and a recorder
// added later would have no socket. The thread is started last, when all the descriptors it polls
// exist.
void TDvrSimulator::Start() {
    for (auto& recorder : FRecorders)
        recorder->HttpFd = BindLoopback(SOCK_STREAM, recorder->HttpPort);
    FScanFd = BindLoopback(SOCK_DGRAM, FScanPort);
    if (::pipe2(FWakeFd, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    FStreams->Start();
    FServer = std::thread([this] { Serve(); });
}

// The ports are the real ones only after Start has bound them.
std::string TDvrSimulator::Listing() const {
    std::string text = "scan " + std::to_string(FScanPort) + "\n";
    for (const auto& recorder : FRecorders)
        text += "recorder " + recorder->Options.Serial + " http " + std::to_string(recorder->HttpPort) +
                " rtsp " + std::to_string(FStreams->Port(recorder->RtspServer)) + " channels " +
                std::to_string(recorder->Options.Channels) + "\n";
    return text;
}

TDvrSimulator::TRecorder* TDvrSimulator::Find(const std::string& serial) {
    for (auto& recorder : FRecorders)
        if (recorder->Options.Serial == serial) return recorder.get();
    return nullptr;
}

void TDvrSimulator::Serve() {
    while (!FStop) {
        // Entry 0 is the wake pipe, entry 1 the discovery socket, and recorder i has entry i + 2.
        std::vector<pollfd> fds{{FWakeFd[0], POLLIN, 0}, {FScanFd, POLLIN, 0}};
        for (auto& recorder : FRecorders)
            fds.push_back({recorder->HttpFd, POLLIN, 0});
        // Waits without a time-out. An error such as an interrupting signal leads back to the test
        // of FStop.
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) AnswerProbe();
        for (std::size_t i = 0; i < FRecorders.size(); ++i) {
            if (!(fds[i + 2].revents & POLLIN)) continue;
            const int client = ::accept4(FRecorders[i]->HttpFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            {
                // An offline recorder takes the connection and never answers: the client waits out its
                // own time-out.
                std::lock_guard lock(FLock);
                // Held now owns the connection, and the continue skips the close below. The lock
                // ends with this block because HandleConnection takes FLock itself.
                if (FRecorders[i]->Offline) {
                    FRecorders[i]->Held.push_back(client);
                    continue;
                }
            }
            // One request is served per connection and then it is closed, as the "Connection:
            // close" header announces.
            HandleConnection(*FRecorders[i], client);
            ::close(client);
        }
    }
}

void TDvrSimulator::AnswerProbe() {
    char buffer[512];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(FScanFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n <= 0 || std::string(buffer, static_cast<std::size_t>(n)) != ProbeText) return;
    std::vector<std::string> answers;
    {
        // The answers are collected under the lock and sent after it, so a console command does
        // not wait for the network.
        std::lock_guard lock(FLock);
        for (auto& recorder : FRecorders)
            if (!recorder->Offline)
                answers.push_back("IP:127.0.0.1|SERIAL:" + recorder->Options.Serial +
                                  "|CH:" + std::to_string(recorder->Options.Channels) +
                                  "|PORT:" + std::to_string(recorder->HttpPort));
        // Added as they stand and whatever the recorders' state, so they are sent even when all
        // recorders are offline.
        answers.insert(answers.end(), FExtraScanAnswers.begin(), FExtraScanAnswers.end());
    }
    for (const std::string& answer : answers)
        ::sendto(FScanFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
}

void TDvrSimulator::HandleConnection(TRecorder& recorder, int fd) {
    THttpRequest request;
    // Read before FLock is taken: a slow client may take seconds, and Execute would be stuck for
    // that time.
    if (!ReadRequest(fd, request)) return;
    std::unique_lock lock(FLock);
    // An offline recorder takes the connection and never answers.
    if (recorder.Offline) return;

    // Sends the one answer of a request. It gives up FLock before sending, so it must be called
    // with the lock held, and recorder state must not be touched after it. extra holds complete
    // header lines, each ending in "\r\n".
    auto respond = [&](int status, const std::string& body, const std::string& extra = {},
                       const std::string& type = "text/plain") {
        const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                                 "\r\nContent-Type: " + type +
                                 "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n" + extra + "\r\n";
        lock.unlock();
        SendAll(fd, head + body);
    };

    const auto authorization = request.Headers.find("authorization");
    bool authorized = false;
    if (authorization != request.Headers.end() && authorization->second.rfind("Digest ", 0) == 0) {
        auto digest = ParseDigest(authorization->second);
        // The Digest calculation with qop "auth": one hash over user, realm and password, one over
        // method and uri, and a third joining both with the nonce values. A field the client left
        // out counts as empty text.
        const std::string ha1 = Md5Hex(recorder.Options.User + ":" + Realm + ":" + recorder.Options.Password);
        const std::string ha2 = Md5Hex(request.Method + ":" + digest["uri"]);
        const std::string expected = Md5Hex(ha1 + ":" + digest["nonce"] + ":" + digest["nc"] + ":" +
                                            digest["cnonce"] + ":" + digest["qop"] + ":" + ha2);
        // A matching hash is not enough: the nonce must be one this recorder handed out, and the
        // signed uri must be the target really asked for, including its query.
        authorized = digest["username"] == recorder.Options.User && digest["realm"] == Realm &&
                     digest["qop"] == "auth" && recorder.Nonces.contains(digest["nonce"]) &&
                     digest["uri"] == request.Target && digest["response"] == expected;
    }
    // A first request without a login normally ends here: the client takes the nonce from the
    // header and repeats the request with a Digest response.
    if (!authorized) {
        const std::string nonce = RandomHex(16);
        recorder.Nonces.insert(nonce);
        std::cerr << recorder.Options.Serial << ": 401 " << request.Method << " " << request.Path
                  << std::endl;
        // A login that was tried is told what was wrong with it.
        std::string body = "unauthorized\n";
        // The user name alone picks the line: a right name gives "error=password", another one
        // "error=user". A request without a login gets neither.
        if (authorization != request.Headers.end())
            body += ParseDigest(authorization->second)["username"] == recorder.Options.User
                        ? "error=password\n"
                        : "error=user\n";
        respond(401, body,
                std::string("WWW-Authenticate: Digest realm=\"") + Realm + "\", qop=\"auth\", nonce=\"" +
                    nonce + "\", algorithm=MD5\r\n");
        return;
    }

    // Comes after the login check, so a wrong password still gets 401. It also comes before the
    // logging, so refused requests are missing from the "requests" command.
    if (recorder.Refusal == "locked") return respond(403, "locked\nerror=locked\n");
    if (recorder.Refusal == "connections") return respond(503, "too many connections\nerror=connections\n");

    std::string logged = request.Method + " " + request.Path;
    // The map is sorted by name, so the parameters are logged in that order and not as sent:
    // "?to=B&from=A" becomes " from=A to=B".
    for (const auto& [name, value] : request.Query)
        logged += " " + name + "=" + value;
    // Logged before the parameters are checked, so requests answered below with 400 or 404 are
    // listed too.
    recorder.Requests.push_back(logged);

    auto channelOf = [&](int32_t& channel) {
        const auto found = request.Query.find("channel");
        if (found == request.Query.end()) return false;
        try {
            // stoi stops at the first character that is not a digit, so "2x" would pass as 2.
            // Comparing used with the size refuses it. Text without a number, or one too large,
            // throws and counts as no channel.
            std::size_t used = 0;
            channel = std::stoi(found->second, &used);
            return used == found->second.size() && channel >= 1 && channel <= recorder.Options.Channels;
        } catch (const std::exception&) {
            return false;
        }
    };
    auto timeOf = [&](const char* name, int64_t& seconds) {
        const auto found = request.Query.find(name);
        return found != request.Query.end() && ParseIso(found->second, seconds);
    };

    const int64_t recorderNow = NowSeconds() + recorder.ClockOffset.load();
    if (request.Method == "GET" && request.Path == "/kord-dvr/device") {
        respond(200, "serial=" + recorder.Options.Serial +
                         "\nchannels=" + std::to_string(recorder.Options.Channels) +
                         "\nrtsp-port=" + std::to_string(FStreams->Port(recorder.RtspServer)) +
                         "\nmodel=" + "KordDvrSimulator\n");
    } else if (request.Method == "GET" && request.Path == "/kord-dvr/time") {
        if (!recorder.TimeAnswer.empty()) return respond(200, recorder.TimeAnswer + "\n");
        respond(200, "time=" + FormatIso(recorderNow) + "\n");
    } else if (request.Method == "PUT" && request.Path == "/kord-dvr/time") {
        int64_t value = 0;
        if (!timeOf("value", value)) return respond(400, "value: YYYY-MM-DDTHH:MM:SSZ\n");
        // Only the difference is stored, so the clock runs on from the set time: at 1000 here, a
        // value of 1600 gives an offset of 600.
        recorder.ClockOffset = value - NowSeconds();
        respond(200, "time=" + FormatIso(value) + "\n");
    } else if (request.Method == "POST" && request.Path == "/kord-dvr/ptz") {
        int32_t channel = 0;
        // The command only has to be there. Its text is not examined, and its effect is limited to
        // the entry in the log.
        if (!channelOf(channel) || request.Query["command"].empty())
            return respond(400, "channel and command wanted\n");
        respond(200, "ok\n");
    } else if (request.Method == "GET" && request.Path == "/kord-dvr/playback") {
        int32_t channel = 0;
        int64_t from = 0, to = 0;
        // A span of zero length is accepted here, unlike for a clip.
        if (!channelOf(channel) || !timeOf("from", from) || !timeOf("to", to) || to < from)
            return respond(400, "channel, from and to wanted\n");
        // The record reported is just the span asked for. The stream path carries the start as
        // seconds since 1970: channel 2 from 00:01:40 on the first day gives
        // "/2/archive?from=100".
        respond(200, "record=" + FormatIso(from) + "," + FormatIso(to) + "\nstream=/" +
                         std::to_string(channel) + "/archive?from=" + std::to_string(from) + "\n");
    } else if (request.Method == "GET" && request.Path == "/kord-dvr/clip") {
        int32_t channel = 0;
        int64_t from = 0, to = 0;
        // Exactly 60 seconds pass and 61 do not. The limit also keeps the difference within the
        // int32_t that RecordClip is given.
        if (!channelOf(channel) || !timeOf("from", from) || !timeOf("to", to) || to <= from ||
            to - from > MaxClipSeconds)
            return respond(400, "channel, from and to (at most " + std::to_string(MaxClipSeconds) +
                                    " s later) wanted\n");
        // Making the clip may take a while, so FLock is free for console commands meanwhile.
        lock.unlock();
        std::string clip;
        try {
            clip = RecordClip(channel, from, static_cast<int32_t>(to - from));
        } catch (const std::exception& e) {
            std::cerr << recorder.Options.Serial << ": " << e.what() << std::endl;
        }
        // respond unlocks FLock, and unlocking a unique_lock that is not held throws, so the lock
        // is taken back first. An empty clip stands for a failed one.
        lock.lock();
        if (clip.empty()) return respond(500, "no clip\n");
        respond(200, clip, "", "video/x-msvideo");
    } else if (request.Method == "GET" && request.Path == "/kord-dvr/health") {
        std::string body;
        for (const std::string& report : recorder.Health)
            body += report + "\n";
        // Each report is delivered once. Body was filled under the same lock, so a report queued
        // later waits for the next request.
        recorder.Health.clear();
        respond(200, body);
    } else {
        std::cerr << recorder.Options.Serial << ": 404 " << request.Method << " " << request.Path
                  << std::endl;
        respond(404, "unknown request\n");
    }
}

// Carries out one console line and returns the text to print, without a newline at the end except
// for help and list. An empty line gives an empty answer. Apart from scan-answer, commands below
// the lock need a recorder's serial as their second word.
std::string TDvrSimulator::Execute(const std::string& line) {
    std::istringstream in(line);
    std::string command, serial;
    in >> command;
    if (command.empty()) return {};
    if (command == "help") return Help();
    if (command == "list") return Listing();
    std::lock_guard lock(FLock);
    if (command == "scan-answer") {
        std::string text;
        // std::ws drops the spaces before the text, and the rest of the line is taken whole, with
        // its inner spaces.
        std::getline(in >> std::ws, text);
        FExtraScanAnswers.push_back(text);
        return "ok";
    }
    in >> serial;
    TRecorder* recorder = Find(serial);
    // The serial is checked before the command's name, so an unknown command without a valid
    // serial gets this answer too.
    if (!recorder) return "error: no recorder " + serial;
    if (command == "requests") {
        std::string text;
        for (const std::string& request : recorder->Requests)
            text += (text.empty() ? "" : " | ") + request;
        return text.empty() ? "none" : text;
    }
    if (command == "clock") {
        int64_t offset = 0;
        // Without a number the offset stays as it is, and the command only shows the clock.
        if (in >> offset) recorder->ClockOffset = offset;
        return "clock " + serial + " " + FormatIso(NowSeconds() + recorder->ClockOffset.load()) + " offset " +
               std::to_string(recorder->ClockOffset.load());
    }
    if (command == "health") {
        std::string text;
        std::getline(in >> std::ws, text);
        if (text.empty()) return "error: health SERIAL TEXT";
        recorder->Health.push_back(text);
        return "ok";
    }
    if (command == "offline") {
        std::string state;
        in >> state;
        if (state != "on" && state != "off") return "error: offline SERIAL on|off";
        recorder->Offline = state == "on";
        // The held clients get no late answer: their connections are closed, and they have to
        // connect again.
        if (!recorder->Offline) {
            for (int fd : recorder->Held)
                ::close(fd);
            recorder->Held.clear();
        }
        return "ok";
    }
    if (command == "refuse") {
        std::string why;
        in >> why;
        // Only the words HandleConnection tests for are accepted, since another one would be
        // stored without refusing anything.
        if (why != "locked" && why != "connections" && why != "off")
            return "error: refuse SERIAL locked|connections|off";
        recorder->Refusal = why == "off" ? "" : why;
        return "ok";
    }
    if (command == "time-answer") {
        std::string text;
        std::getline(in >> std::ws, text);
        if (text.empty()) return "error: time-answer SERIAL TEXT|off";
        recorder->TimeAnswer = text == "off" ? "" : text;
        return "ok";
    }
    if (command == "streams") {
        std::string text;
        for (const std::string& stream : FStreams->OpenStreams(recorder->RtspServer))
            text += (text.empty() ? "" : " ") + stream;
        return text.empty() ? "none" : text;
    }
    return "error: unknown command " + command + "; see help";
}

// Must be kept in step with the branches of Execute, which returns this text for "help".
std::string TDvrSimulator::Help() {
    return "KordDvrSimulator: plays network video recorders on 127.0.0.1 (see PROTOCOL.md).\n"
           "Options:\n"
           "  --recorder SERIAL[:CHANNELS]  a recorder (4 channels unless told; up to 64)\n"
           "  --user NAME                   the login of the recorders that follow (\"admin\")\n"
           "  --password-file FILE          their password, the file's first line (none: empty)\n"
           "  --help                        this text\n"
           "On start it prints \"scan PORT\" and a line \"recorder SERIAL http PORT rtsp PORT channels N\"\n"
           "per recorder. Console commands, one per line on standard input:\n"
           "  list                          the lines above again\n"
           "  requests SERIAL               the requests the recorder accepted, separated by \" | \"\n"
           "  clock SERIAL [OFFSET]         the recorder's clock; OFFSET seconds from this computer's\n"
           "  health SERIAL TEXT            queues a health report\n"
           "  offline SERIAL on|off         an offline recorder takes connections and answers nothing\n"
           "  refuse SERIAL locked|connections|off\n"
           "                                refuses every login: account locked (403), too many\n"
           "                                connections (503)\n"
           "  time-answer SERIAL TEXT|off   the clock request answers the line TEXT instead\n"
           "  streams SERIAL                the RTSP streams being viewed (\"N/live\", \"N/archive\")\n"
           "  scan-answer TEXT              one more answer to every discovery probe, as it stands\n"
           "  quit                          ends the program (so does the end of the input)\n";
}

} // namespace kord::video
