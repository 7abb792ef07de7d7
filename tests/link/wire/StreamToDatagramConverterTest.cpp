// The TCP-to-UDP relay on loopback: a UDP peer of the test's own, and TCP clients that write frames.
#include "link/wire/StreamToDatagramConverter.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Exception.h"
#include "rtl/FileDescriptor.h"

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kord;

namespace {

using TBytes = std::vector<uint8_t>;

// Takes the port in host order and stores port and address in network order. Port 0 asks the
// kernel for a free port at bind, which BoundPort then reads back.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t BoundPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// False on timeout or a poll error, so a lost datagram fails a test after ten seconds instead of
// hanging it. True does not promise data: poll also reports a closed connection, and the recv that
// follows then returns 0.
bool Readable(int socket, int timeoutMs = 10000) {
    pollfd wait{socket, POLLIN, 0};
    return poll(&wait, 1, timeoutMs) == 1;
}

// The stream format is a two-byte length, high byte first, then the payload. The length leaves out
// its own two bytes: 3 payload bytes give 00 03, and 20000 give 4E 20. It holds at most 65535.
TBytes Frame(const TBytes& datagram) {
    TBytes frame = {static_cast<uint8_t>(datagram.size() >> 8), static_cast<uint8_t>(datagram.size() & 0xFF)};
    frame.insert(frame.end(), datagram.begin(), datagram.end());
    return frame;
}

class StreamToDatagramConverterTest : public ::testing::Test {
protected:
    // The order matters: the peer is bound first because its port, chosen by the kernel, has to be
    // known before the relay is pointed at it and opened.
    void SetUp() override {
        Peer.Reset(socket(AF_INET, SOCK_DGRAM, 0));
        const sockaddr_in address = Loopback(0);
        ASSERT_EQ(bind(Peer.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        Relay.SetRemoteHost("127.0.0.1");
        Relay.SetRemotePort(BoundPort(Peer.Get()));
        Relay.Open();
        ASSERT_NE(Relay.GetLocalPort(), 0);
    }

    TFileDescriptor Connect() {
        TFileDescriptor client(socket(AF_INET, SOCK_STREAM, 0));
        const sockaddr_in address = Loopback(Relay.GetLocalPort());
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns a descriptor. The caller owns the result, and the connection
        // closes with it.
        EXPECT_EQ(connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        return client;
    }

    // The next datagram the peer receives, and where from.
    TBytes ReceiveDatagram(sockaddr_in* from = nullptr) {
        if (!Readable(Peer.Get())) return {};
        // Larger than any UDP payload over IPv4 (65507 bytes), so a datagram is never cut short
        // here. An empty result stands for a timeout or a failed read as well as an empty
        // datagram.
        TBytes buffer(70000);
        sockaddr_in sender{};
        socklen_t length = sizeof(sender);
        const ssize_t received = recvfrom(Peer.Get(), buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&sender), &length);
        if (from) *from = sender;
        buffer.resize(received < 0 ? 0 : static_cast<size_t>(received));
        return buffer;
    }

    // Reads count bytes from the TCP side.
    static TBytes ReadStream(int client, size_t count) {
        TBytes bytes;
        // TCP may hand over a frame in pieces, so reading goes on until count bytes are in; 20002
        // bytes take at least five rounds of 4096. The std::min keeps a read from taking bytes of
        // the next frame. A timeout or a closed connection gives a short result, which the
        // caller's comparison catches.
        while (bytes.size() < count && Readable(client)) {
            uint8_t buffer[4096];
            const ssize_t received = recv(client, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
            if (received <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + received);
        }
        return bytes;
    }

    TFileDescriptor Peer;
    TStreamToDatagramConverter Relay;
};

TEST_F(StreamToDatagramConverterTest,
       AFrameWrittenByteByByteLeavesAsOneDatagramAndADatagramReturnsAsOneFrame) {
    TFileDescriptor client = Connect();
    const TBytes datagram = {'T', 'e', 's', 's', 'o', 'r', 'n', 'e', 't', '_', '0', '1'};
    TBytes written = Frame(datagram);
    // Two frames, the second whole in the same write as the end of the first.
    const TBytes second = Frame({0x95, 0x00, 0x01});
    written.insert(written.end(), second.begin(), second.end());
    // The first frame is 2 + 12 = 14 bytes, sent one at a time, so the relay may see half a length
    // or a partial payload and has to keep it until the rest comes.
    for (size_t i = 0; i < Frame(datagram).size(); ++i)
        ASSERT_EQ(send(client.Get(), &written[i], 1, 0), 1);
    ASSERT_EQ(send(client.Get(), written.data() + Frame(datagram).size(), second.size(), 0),
              static_cast<ssize_t>(second.size()));

    // Filled with the address the relay sent from. The answers below go back to it, and that is
    // how they reach this client.
    sockaddr_in relayAddress{};
    EXPECT_EQ(ReceiveDatagram(&relayAddress), datagram);
    EXPECT_EQ(ReceiveDatagram(), (TBytes{0x95, 0x00, 0x01}));

    // The answers, a large one among them, each come back as one frame.
    const TBytes small = {1, 2, 3};
    TBytes large(20000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<uint8_t>(i);
    // The cast gives both list elements the type const TBytes*; without it the element type cannot
    // be deduced, as large is not const.
    for (const TBytes* answer : {&small, static_cast<const TBytes*>(&large)})
        ASSERT_EQ(sendto(Peer.Get(), answer->data(), answer->size(), 0,
                         reinterpret_cast<sockaddr*>(&relayAddress), sizeof(relayAddress)),
                  static_cast<ssize_t>(answer->size()));
    EXPECT_EQ(ReadStream(client.Get(), small.size() + 2), Frame(small));
    EXPECT_EQ(ReadStream(client.Get(), large.size() + 2), Frame(large));
}

TEST_F(StreamToDatagramConverterTest, ClosingTheConnectionEndsItsLoopAndCloseEndsTheRest) {
    TFileDescriptor first = Connect();
    TFileDescriptor second = Connect();
    const TBytes datagram = {7};
    // The frame is 00 01 07, three bytes. Receiving its datagram before the Reset shows that the
    // first connection was being relayed when it closed.
    ASSERT_EQ(send(first.Get(), Frame(datagram).data(), 3, 0), 3);
    EXPECT_EQ(ReceiveDatagram(), datagram);
    first.Reset();
    // The second connection still relays.
    ASSERT_EQ(send(second.Get(), Frame(datagram).data(), 3, 0), 3);
    EXPECT_EQ(ReceiveDatagram(), datagram);
    Relay.Close();
    // The relay ended the connection: the client reads its end.
    ASSERT_TRUE(Readable(second.Get()));
    uint8_t byte = 0;
    // A recv of 0 is the orderly end of the stream; a reset connection would give -1 instead.
    EXPECT_EQ(recv(second.Get(), &byte, 1, 0), 0);
}

// The local addresses ("0100007F:1F90" form) of the listening TCP sockets on the port.
std::vector<std::string> ListeningAddresses(uint16_t port) {
    std::vector<std::string> addresses;
    char portText[8];
    // The kernel's tables print ports as four upper-case hex digits, so 8080 becomes ":1F90". With
    // the colon, the suffix matches the whole port and not the tail of something longer.
    std::snprintf(portText, sizeof(portText), ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table holds the column headings.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // State 0A is a listening socket, which leaves out established connections on the same
            // port. A tcp6 row would give a 32-digit address.
            if (state == "0A" && local.ends_with(portText))
                addresses.push_back(local.substr(0, local.find(':')));
        }
    }
    return addresses;
}

TEST(StreamToDatagramConverterConfiguration, TheRegistryStartsItAndByDefaultNothingListensBeyondLoopback) {
    const auto folder = std::filesystem::temp_directory_path() / ("kord-relay-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    TKordRegistry registry(folder / "registry.ini");
    registry.OpenKordKey();
    TStreamToDatagramConverter relay;
    // With no remote host in the registry the relay counts as not wanted: Configure returns false
    // and does not throw. Once a host is set, missing ports are an error.
    EXPECT_FALSE(TStreamToDatagramConverter::Configure(registry, relay));

    ASSERT_TRUE(registry.SetString("", RelayRemoteHostValue, "127.0.0.1"));
    EXPECT_THROW(TStreamToDatagramConverter::Configure(registry, relay), Exception); // no ports
    ASSERT_TRUE(registry.SetInteger("", RelayRemotePortValue, 28002));
    ASSERT_TRUE(registry.SetInteger("", RelayPortValue, 1));
    ASSERT_TRUE(TStreamToDatagramConverter::Configure(registry, relay));

    // Any free port instead of the configured one (the test cannot own a fixed port).
    relay.SetLocalPort(0);
    relay.Open();
    EXPECT_EQ(ListeningAddresses(relay.GetLocalPort()), std::vector<std::string>{"0100007F"});
    relay.Close();
    std::filesystem::remove_all(folder);
}

} // namespace
