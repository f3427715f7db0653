// TDS packets: reading one client message (reassembled from its packets) and sending one reply
// split into packets of the session's size. Below this room is the wire: the socket, or TLS over
// it once pre-login has set TLS up (tls.h); above it every room deals in whole messages and never
// knows whether the session is encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tdsserver {

// Client packet types.
namespace packet {
constexpr std::uint8_t kBatch = 0x01, kRpc = 0x03, kReply = 0x04, kAttention = 0x06,
                       kTransaction = 0x0E, kLogin7 = 0x10, kSspi = 0x11, kPrelogin = 0x12;
}

// What TLS does to the bytes on a socket (tls.cpp): records in, plain bytes out, and back.
class Cipher {
  public:
    virtual ~Cipher() = default;
    // Exactly n plain bytes; false when the connection or the TLS session ends.
    virtual bool Read(int fd, std::uint8_t* p, std::size_t n) = 0;
    virtual bool Write(int fd, const std::uint8_t* p, std::size_t n) = 0;
    // Plain bytes already taken off the socket and not yet read: poll(2) cannot see them.
    virtual bool Buffered() const = 0;
};

// The byte stream under the packets of one connection.
class Wire {
  public:
    explicit Wire(int fd) : fd_(fd) {}
    int Fd() const { return fd_; }
    // From now on every byte goes through `cipher`; nullptr: plain again (after a login-only
    // encryption, the login packet was the last encrypted one).
    void Encrypt(std::unique_ptr<Cipher> cipher) { cipher_ = std::move(cipher); }
    bool Encrypted() const { return cipher_ != nullptr; }
    bool Read(std::uint8_t* p, std::size_t n);
    bool Write(const std::uint8_t* p, std::size_t n);
    // Whether a read would find bytes without waiting on the socket.
    bool Buffered() const { return cipher_ && cipher_->Buffered(); }

  private:
    int fd_;
    std::unique_ptr<Cipher> cipher_;
};

struct Message {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
};

// Reads one message (packets up to end-of-message). False on EOF or anything malformed: the
// caller drops the connection, as SQL Server does with a client that does not speak TDS.
bool ReadMessage(Wire& wire, Message& msg);

// Sends the payload as one message of the given type (a reply, or the server's part of the TLS
// handshake as PRELOGIN) in packets of at most packetSize bytes.
bool SendMessage(Wire& wire, const std::vector<std::uint8_t>& payload, std::size_t packetSize,
                 std::uint16_t spid, std::uint8_t type = packet::kReply);

}  // namespace tdsserver
