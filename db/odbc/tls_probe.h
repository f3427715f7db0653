#pragma once

// Why no encrypted session could be had (Linux). The FreeTDS driver turns down a certificate, or a
// server that will not encrypt, with nothing but "Adaptive Server connection failed"; the reason
// goes to its debug log at most. So after such a failure the ODBC driver asks the server itself,
// as far as FreeTDS went and no further: the pre-login, then the TLS handshake inside PRELOGIN
// packets, the certificate checked with the GnuTLS calls FreeTDS makes. No login is sent, and so
// no credentials.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quillane::db::odbc {

struct TlsProbe {
    QString host;
    QString port;         // a number; nothing is probed without one
    bool encrypt = true;  // false: ask as a client that does not encrypt
    bool verify = false;  // check the certificate against caFile and the host name
    QString caFile;       // a PEM file, or "system"
    int timeoutSeconds = 15;
};

// What the server said and showed. Everything false and empty: nothing wrong was found (or the
// server could not be asked), and the driver's own words stand.
struct TlsFinding {
    bool requiresEncryption = false;  // it will not talk to a client that does not encrypt
    bool offersNoEncryption = false;  // it has no certificate to encrypt with
    QString caFileProblem;            // the CA file gives no certificates to check against
    QString handshakeProblem;         // the TLS handshake failed, in GnuTLS's words
    // The certificate's faults.
    bool selfSigned = false;
    bool untrusted = false;  // signed by an authority that is not trusted
    bool expired = false;
    bool notYetValid = false;
    bool wrongName = false;
    QString otherProblem;  // any other fault, in GnuTLS's words
    QStringList names;     // the names the certificate is for
    QDateTime notBefore;
    QDateTime notAfter;
};

TlsFinding ProbeTls(const TlsProbe& probe);

// The failure as the user is told it: the server by the name `server` gives it, and each reason;
// empty when `finding` explains nothing.
QString EncryptionFailureText(const QString& server, const TlsProbe& probe,
                              const TlsFinding& finding);

}  // namespace quillane::db::odbc
