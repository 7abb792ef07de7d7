#pragma once
// Reading a UDP socket in batches: the library and the simulator both drain their sockets this way.
#include "hwapi/WireMessage.h"

#include <cstdint>
#include <netinet/in.h>
#include <span>
#include <sys/socket.h>
#include <vector>

namespace kord::qhx {

// Reads what the socket holds, up to 16 datagrams a system call, until it is drained (or after 16
// batches, so one busy socket cannot starve the others). Each datagram goes to
// onDatagram(data, sender, oversized); oversized marks one that was cut or exceeds MaxDatagramSize.
// onDatagram answers false to stop reading.
template <class OnDatagram>
void ReceiveDatagrams(int fd, OnDatagram&& onDatagram) {
    constexpr int Batch = 16;
    constexpr std::size_t Slot = 2048;
    static thread_local std::vector<uint8_t> space(Batch * Slot);
    mmsghdr messages[Batch];
    iovec vectors[Batch];
    sockaddr_in senders[Batch];
    for (int round = 0; round < 16; ++round) {
        for (int i = 0; i < Batch; ++i) {
            vectors[i] = {space.data() + i * Slot, Slot};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        }
        const int n = recvmmsg(fd, messages, Batch, MSG_DONTWAIT, nullptr);
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) {
            const bool oversized =
                (messages[i].msg_hdr.msg_flags & MSG_TRUNC) || messages[i].msg_len > MaxDatagramSize;
            if (!onDatagram(std::span<const uint8_t>(space.data() + i * Slot, messages[i].msg_len),
                            senders[i], oversized))
                return;
        }
        if (n < Batch) return;
    }
}

} // namespace kord::qhx
