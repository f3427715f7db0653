#pragma once

// The certificates of make-certs.sh, made afresh for one test: a CA of the test's own, and server
// certificates signed by it for 127.0.0.1 and localhost (right), for another name, expired, and
// one signed by itself.

#include <filesystem>
#include <string>

namespace testtls {

struct Certificates {
    std::filesystem::path dir;

    std::string Ca() const { return (dir / "ca.pem").string(); }
    std::string OtherCa() const { return (dir / "other-ca.pem").string(); }
    // "server", "wrong-name", "expired", "self-signed": NAME.pem and NAME.key.
    std::string Certificate(const std::string& name) const {
        return (dir / (name + ".pem")).string();
    }
    std::string Key(const std::string& name) const { return (dir / (name + ".key")).string(); }
};

// Makes them in `dir` with openssl; throws std::runtime_error when that fails.
Certificates MakeCertificates(const std::filesystem::path& dir);

}  // namespace testtls
