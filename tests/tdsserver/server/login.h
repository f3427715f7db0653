// The login: the pre-login answer (version, and what the server says to the client's encryption:
// none, the login packet alone, the whole session, or required), the TLS handshake when one is
// agreed (tls.h), then LOGIN7 with either a Kerberos token (gssapi.h) or a SQL login and
// password, the requested database, and the answer a client needs (ENVCHANGEs, LOGINACK, DONE)
// or SQL Server's refusal. Every login answered, and every client turned away before it, goes
// into the transcript with how it logged in, what was encrypted and, for a refusal, the error
// log's state and line.
#pragma once

#include <cstdint>
#include <vector>

namespace tdsserver {

struct Session;

// False when the connection ends: a client that will not encrypt where encryption is required,
// or a TLS handshake that failed.
bool HandlePrelogin(Session& s, const std::vector<std::uint8_t>& payload);
// False when the connection ends: a malformed request or a refused login.
bool HandleLogin(Session& s, const std::vector<std::uint8_t>& payload);

}  // namespace tdsserver
