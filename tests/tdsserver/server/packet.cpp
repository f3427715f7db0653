// TDS packets over the wire: headers, reassembly and splitting.
#include "packet.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tdsserver {
namespace {

// Loops until exactly n bytes have arrived, since recv may return fewer. A return of 0 means the
// peer closed, so the read fails. EINTR is retried, and any other error fails.
bool ReadFull(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r == 0)
            return false;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// Only types a client sends are accepted; kReply is left out, so a packet of that type ends the
// connection.
bool KnownType(std::uint8_t t) {
    return t == packet::kBatch || t == packet::kRpc || t == packet::kAttention ||
           t == packet::kTransaction || t == packet::kLogin7 || t == packet::kSspi ||
           t == packet::kPrelogin;
}

// MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE. Short
// writes advance p and loop.
bool SendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

}  // namespace

// Reads go through TLS once a cipher is set, and straight from the socket otherwise.
bool Wire::Read(std::uint8_t* p, std::size_t n) {
    return cipher_ ? cipher_->Read(fd_, p, n) : ReadFull(fd_, p, n);
}

bool Wire::Write(const std::uint8_t* p, std::size_t n) {
    return cipher_ ? cipher_->Write(fd_, p, n) : SendAll(fd_, p, n);
}

bool ReadMessage(Wire& wire, Message& msg) {
    msg.payload.clear();
    bool first = true;
    while (true) {
        std::uint8_t h[8];
        if (!wire.Read(h, 8))
            return false;
        // The big-endian length in bytes 2-3 counts the 8-byte header: 0x10 0x00 gives 4096, so
        // 4088 payload bytes.
        const std::size_t len = (std::size_t(h[2]) << 8) | h[3];
        // A length under 8 cannot hold the header, and status bits above 0x1F are rejected.
        if (!KnownType(h[0]) || len < 8 || (h[1] & ~0x1F) != 0)
            return false;
        if (first) {
            msg.type = h[0];
        } else if (h[0] != msg.type) {
            return false;
        }
        first = false;
        const std::size_t old = msg.payload.size();
        // The whole message, headers included, is capped at 64 MiB.
        if (old + len > (64u << 20))
            return false;
        msg.payload.resize(old + len - 8);
        if (len > 8 && !wire.Read(msg.payload.data() + old, len - 8))
            return false;
        // Status bit 0x01 marks the last packet of the message.
        if (h[1] & 0x01)
            return true;
    }
}

bool SendMessage(Wire& wire, const std::vector<std::uint8_t>& payload, std::size_t packetSize,
                 std::uint16_t spid, std::uint8_t type) {
    // With packetSize 4096, a 10000-byte payload goes out as 4088, 4088 and 1824 bytes, with ids
    // 1, 2 and 3.
    const std::size_t chunk = packetSize - 8;
    std::size_t off = 0;
    std::uint8_t packetId = 1;
    // Because this is a do-while, an empty payload still sends one 8-byte packet marked as the
    // last.
    do {
        const std::size_t n = std::min(chunk, payload.size() - off);
        const bool last = off + n == payload.size();
        std::vector<std::uint8_t> pkt(8 + n);
        pkt[0] = type;
        pkt[1] = last ? 0x01 : 0x00;
        pkt[2] = std::uint8_t((8 + n) >> 8);
        pkt[3] = std::uint8_t((8 + n) & 0xFF);
        pkt[4] = std::uint8_t(spid >> 8);
        pkt[5] = std::uint8_t(spid & 0xFF);
        pkt[6] = packetId++;
        pkt[7] = 0;
        std::memcpy(pkt.data() + 8, payload.data() + off, n);
        if (!wire.Write(pkt.data(), pkt.size()))
            return false;
        off += n;
    } while (off < payload.size());
    return true;
}

}  // namespace tdsserver
