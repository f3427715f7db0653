// TLS as TDS 7.x carries it, with OpenSSL: the certificate and key of --tls-cert and --tls-key,
// the handshake inside PRELOGIN messages, and after it TLS records straight on the socket. Over
// TDS 7.x SQL Server speaks TLS 1.2 at most (1.3 only with TDS 8.0's strict encryption, which
// starts TLS before any TDS), and so does this server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "packet.h"

namespace tdsserver {

// Loads the certificate and key once, before the first connection. A certificate or key that
// cannot be used ends the process with the reason, as a server that cannot start.
void InitTls();

// Whether the server offers encryption at all (--tls-cert and --tls-key were given).
bool TlsOffered();

// The server's side of the handshake, which the client sends as PRELOGIN messages and which is
// answered the same way. On success the cipher for everything after it (Wire::Encrypt); nullptr
// when the handshake fails, with the reason in `why` (a client that refused the certificate says
// so with an alert).
std::unique_ptr<Cipher> AcceptTls(Wire& wire, std::uint16_t spid, std::string& why);

}  // namespace tdsserver
