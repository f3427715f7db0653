// The TLS handshake in PRELOGIN messages, and TLS records on the socket after it.
#include "tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "config.h"

namespace tdsserver {
namespace {

SSL_CTX* g_context = nullptr;

std::string OpenSslErrors() {
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        text += text.empty() ? "" : "; ";
        text += buf;
    }
    return text.empty() ? "no further detail" : text;
}

bool SendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// TLS over memory buffers: the handshake's records come and go inside TDS packets, and the
// records after it are moved between these buffers and the socket by hand, so one object serves
// both.
class OpenSslCipher final : public Cipher {
  public:
    OpenSslCipher() : ssl_(SSL_new(g_context)) {
        if (!ssl_)
            return;
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl_, in_, out_);  // the SSL owns both from here on
        SSL_set_accept_state(ssl_);
    }
    ~OpenSslCipher() override { SSL_free(ssl_); }
    OpenSslCipher(const OpenSslCipher&) = delete;
    OpenSslCipher& operator=(const OpenSslCipher&) = delete;

    bool Usable() const { return ssl_ && in_ && out_; }

    // One message of the client's handshake in; true while the handshake goes on or is done.
    bool Handshake(const std::vector<std::uint8_t>& records, bool& done) {
        BIO_write(in_, records.data(), int(records.size()));
        const int r = SSL_do_handshake(ssl_);
        done = r == 1;
        return done || SSL_get_error(ssl_, r) == SSL_ERROR_WANT_READ;
    }

    // What the server has to send, taken out of the buffer.
    std::vector<std::uint8_t> Outgoing() {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buf[16384];
        int n;
        while ((n = BIO_read(out_, buf, sizeof buf)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        return bytes;
    }

    bool Read(int fd, std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            const int r = SSL_read(ssl_, p, int(std::min<std::size_t>(n, INT_MAX)));
            if (r > 0) {
                p += r;
                n -= std::size_t(r);
                continue;
            }
            const int e = SSL_get_error(ssl_, r);
            if (!Flush(fd) || e != SSL_ERROR_WANT_READ || !Fill(fd))
                return false;
        }
        return true;
    }

    bool Write(int fd, const std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            const int r = SSL_write(ssl_, p, int(std::min<std::size_t>(n, INT_MAX)));
            if (r <= 0)
                return false;
            p += r;
            n -= std::size_t(r);
        }
        return Flush(fd);
    }

    bool Buffered() const override { return SSL_pending(ssl_) > 0 || BIO_ctrl_pending(in_) > 0; }

  private:
    // Records from the socket into the input buffer: whatever one read brings.
    bool Fill(int fd) {
        std::uint8_t buf[16384];
        ssize_t r;
        do {
            r = ::recv(fd, buf, sizeof buf, 0);
        } while (r < 0 && errno == EINTR);
        if (r <= 0)
            return false;
        BIO_write(in_, buf, int(r));
        return true;
    }

    bool Flush(int fd) {
        const std::vector<std::uint8_t> bytes = Outgoing();
        return bytes.empty() || SendAll(fd, bytes.data(), bytes.size());
    }

    SSL* ssl_;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

}  // namespace

void InitTls() {
    const Config& c = Options();
    if (c.tlsCert.empty())
        return;
    g_context = SSL_CTX_new(TLS_server_method());
    if (!g_context) {
        Log("TLS: " + OpenSslErrors());
        std::exit(1);
    }
    SSL_CTX_set_min_proto_version(g_context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(g_context, TLS1_2_VERSION);
    SSL_CTX_set_options(g_context, SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(g_context, c.tlsCert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(g_context, c.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(g_context) != 1) {
        Log("cannot use --tls-cert " + c.tlsCert + " with --tls-key " + c.tlsKey + ": " +
            OpenSslErrors());
        std::exit(1);
    }
}

bool TlsOffered() {
    return g_context != nullptr;
}

std::unique_ptr<Cipher> AcceptTls(Wire& wire, std::uint16_t spid, std::string& why) {
    auto cipher = std::make_unique<OpenSslCipher>();
    if (!cipher->Usable()) {
        why = "TLS: " + OpenSslErrors();
        return nullptr;
    }
    for (bool done = false; !done;) {
        Message m;
        if (!ReadMessage(wire, m) || m.type != packet::kPrelogin) {
            why = "the client left during the TLS handshake";
            return nullptr;
        }
        const bool going = cipher->Handshake(m.payload, done);
        // An alert for the client is worth sending even when the handshake has failed.
        const std::vector<std::uint8_t> reply = cipher->Outgoing();
        if (!reply.empty() && !SendMessage(wire, reply, 4096, spid, packet::kPrelogin)) {
            why = "the client left during the TLS handshake";
            return nullptr;
        }
        if (!going) {
            why = "TLS handshake failed: " + OpenSslErrors();
            return nullptr;
        }
    }
    return cipher;
}

}  // namespace tdsserver
