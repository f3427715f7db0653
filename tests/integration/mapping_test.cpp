// The OLE DB connection texts the window holds, as the platform's ODBC driver gets them, and
// which driver Windows connects through.
#include <gtest/gtest.h>

#include "db/odbc/connection_mapping.h"
#ifndef _WIN32
#include "db/odbc/freetds_conf.h"
#endif
#include "engine/server_connection.h"

namespace {

using namespace Qt::Literals::StringLiterals;
using quillane::db::odbc::ChooseWindowsDriver;
using quillane::db::odbc::kPlatformDriver;
using quillane::db::odbc::ToOdbcConnection;
using quillane::engine::ComposeConnectionText;
using quillane::engine::ConnectionSecurity;
using quillane::engine::InitialConnectionText;
using quillane::engine::SessionEncryption;

struct Case {
    const char* what;
    QString oledb;
    QString odbc;
    int loginTimeout = 15;  // the OLE DB provider's defaults unless the text says otherwise
    int commandTimeout = 30;
    QString refusal = {};  // not empty: nothing may reach the driver
    // A SQL login's password from outside the text, as quillane-attach gives the driver one.
    std::optional<QString> password = std::nullopt;
    int packetSize = 0;  // SQL_ATTR_PACKET_SIZE; 0: the driver's own
    QString driver = QString::fromUtf16(kPlatformDriver);
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class Mapping : public testing::TestWithParam<Case> {};

TEST_P(Mapping, GivesTheOdbcTextAndTheWaits) {
    const auto mapped = ToOdbcConnection(GetParam().oledb, GetParam().password, GetParam().driver);
    EXPECT_EQ(mapped.text.toStdString(), GetParam().odbc.toStdString());
    EXPECT_EQ(mapped.packetSize, GetParam().packetSize);
    EXPECT_EQ(mapped.loginTimeout, GetParam().loginTimeout);
    EXPECT_EQ(mapped.commandTimeout, GetParam().commandTimeout);
    EXPECT_EQ(mapped.refusal.toStdString(), GetParam().refusal.toStdString());
}

#ifndef _WIN32
// The tail every FreeTDS text ends with when the OLE DB text names nothing more.
const QString kLocal = u"Driver={FreeTDS};Server=127.0.0.1;Port=1433"_s;

const Case kCases[] = {
    {"the start-up text: local server, Kerberos, fixed workstation", InitialConnectionText(),
     kLocal + u";Database=master;Trusted_Connection=Yes;WSID=QUILLANE;APP=Quillane;PacketSize=4096"
              u";TDS_Version=7.4"_s},
    {"server box host,port (the composed text ends in a blank)",
     ComposeConnectionText(QStringLiteral(" sa "), QStringLiteral(" 127.0.0.1,14331 ")),
     u"Driver={FreeTDS};Server=127.0.0.1;Port=14331;Database=master;Trusted_Connection=Yes;"
     u"WSID=127.0.0.1,14331;APP=Quillane;PacketSize=4096;TDS_Version=7.4"_s},
    {"empty server box: this machine, no workstation name",
     ComposeConnectionText(QString(), QString()),
     kLocal + u";Database=master;Trusted_Connection=Yes;APP=Quillane;PacketSize=4096"
              u";TDS_Version=7.4"_s},
    {"(local)", u"Data Source=(LOCAL)"_s, kLocal + u";APP=Quillane;TDS_Version=7.4"_s},
    {"localhost", u"Data Source=localhost"_s, kLocal + u";APP=Quillane;TDS_Version=7.4"_s},
    {"no keys at all", QString(), kLocal + u";APP=Quillane;TDS_Version=7.4"_s},
    {"a host name alone gets SQL Server's port", u"Data Source=db01.corp.example"_s,
     u"Driver={FreeTDS};Server=db01.corp.example;Port=1433;APP=Quillane;TDS_Version=7.4"_s},
    {"named instance: left to the browser lookup", u"Data Source=db01\\SQLEXPRESS"_s,
     u"Driver={FreeTDS};Server=db01\\SQLEXPRESS;APP=Quillane;TDS_Version=7.4"_s},
    {"named instance on this machine", u"Data Source=.\\SQLEXPRESS"_s,
     u"Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;APP=Quillane;TDS_Version=7.4"_s},
    {"instance and port: the port wins", u"Data Source=db01\\SQLEXPRESS, 1500"_s,
     u"Driver={FreeTDS};Server=db01;Port=1500;APP=Quillane;TDS_Version=7.4"_s},
    {"tcp: prefix", u"Data Source=tcp:db01,1501"_s,
     u"Driver={FreeTDS};Server=db01;Port=1501;APP=Quillane;TDS_Version=7.4"_s},
    {"keys in any case, blanks around keys and values, segments without =",
     u" DATA SOURCE = db01 ; junk ;initial catalog=  Sales  ;;"_s,
     u"Driver={FreeTDS};Server=db01;Port=1433;Database=Sales;APP=Quillane;TDS_Version=7.4"_s},
    {"the later of two equal keys wins", u"Initial Catalog=a;Initial Catalog=b"_s,
     kLocal + u";Database=b;APP=Quillane;TDS_Version=7.4"_s},
    {"double-quoted value with ; and doubled quotes", u"Initial Catalog=\"a;\"\"b\"\"\""_s,
     kLocal + u";Database={a;\"b\"};APP=Quillane;TDS_Version=7.4"_s},
    {"single-quoted value with a doubled apostrophe", u"Initial Catalog='O''Brien'"_s,
     kLocal + u";Database=O'Brien;APP=Quillane;TDS_Version=7.4"_s},
    {"quoted blanks are kept and braced", u"Workstation ID=\" pc 1 \""_s,
     kLocal + u";WSID={ pc 1 };APP=Quillane;TDS_Version=7.4"_s},
    // Braces that need no bracing of their own go in as they are: both parsers read up to ";".
    {"braces inside a value", u"Initial Catalog=x{y}z}"_s,
     kLocal + u";Database=x{y}z};APP=Quillane;TDS_Version=7.4"_s},
    {"a value starting with { is braced", u"Initial Catalog={x"_s,
     kLocal + u";Database={{x};APP=Quillane;TDS_Version=7.4"_s},
    {"SQL login: user and password", u"User ID=sa;Password=\"p;w\";Data Source=db01"_s,
     u"Driver={FreeTDS};Server=db01;Port=1433;UID=sa;PWD={p;w};APP=Quillane;TDS_Version=7.4"_s},
    {"integrated security wins over a user id", u"User ID=sa;Integrated Security=true"_s,
     kLocal + u";Trusted_Connection=Yes;APP=Quillane;TDS_Version=7.4"_s},
    {"keys without ODBC meaning are dropped",
     u"Provider=SQLOLEDB.1;Persist Security Info=True;Auto Translate=True;Use Procedure for "
     u"Prepare=1;Tag with column collation when possible=False;Use Encryption for Data=False"_s,
     kLocal + u";APP=Quillane;TDS_Version=7.4"_s},
    // A checked certificate goes through a freetds.conf section (CheckedCertificates below).
    {"encryption with the server's certificate trusted",
     u"Use Encryption for Data=True;Trust Server Certificate=True"_s,
     kLocal + u";APP=Quillane;Encryption=require;TDS_Version=7.4"_s},
    {"a CA file means nothing with any certificate trusted",
     u"Use Encryption for Data=True;Trust Server Certificate=True;CA File=/etc/ca.pem"_s,
     kLocal + u";APP=Quillane;Encryption=require;TDS_Version=7.4"_s},
    {"nothing encrypted, not even the login packet", u"Use Encryption for Data=Off"_s,
     kLocal + u";APP=Quillane;Encryption=off;TDS_Version=7.4"_s},
    {"a trusted certificate alone asks for no encryption", u"Trust Server Certificate=True"_s,
     kLocal + u";APP=Quillane;TDS_Version=7.4"_s},
    {"an application name of the text's own", u"Application Name=Nightly attach"_s,
     kLocal + u";APP=Nightly attach;TDS_Version=7.4"_s},
    {"the waits set by the text", u"Connect Timeout=2;General Timeout= 1 "_s,
     kLocal + u";APP=Quillane;TDS_Version=7.4"_s, 2, 1},
    {"0 waits without limit, as the provider does", u"connect timeout=0;GENERAL TIMEOUT=0"_s,
     kLocal + u";APP=Quillane;TDS_Version=7.4"_s, 0, 0},
    {"a wait that is no number of seconds keeps the default",
     u"Connect Timeout=-5;General Timeout=soon"_s, kLocal + u";APP=Quillane;TDS_Version=7.4"_s},
    // A value that would need braces and holds a "}" cannot mean the same to unixODBC and to
    // FreeTDS: refused, naming where it came from and the character.
    {"}; in the server box would end the value early",
     ComposeConnectionText(u"sa"_s, u"\"127.0.0.1};Driver={/tmp/x.so\""_s), QString(), 15, 30,
     u"服务器名（Data Source）含有驱动程序无法安全接收的字符“}”，未向服务器发送任何内容。"_s},
    {"a } without ; is refused once ; needs braces", u"Data Source=\"x}Driver=/tmp/x.so;\""_s,
     QString(), 15, 30,
     u"服务器名（Data Source）含有驱动程序无法安全接收的字符“}”，未向服务器发送任何内容。"_s},
    {"the workstation id", u"Data Source=db01;Workstation ID=\"pc};UID=sa\""_s, QString(), 15, 30,
     u"服务器名（Workstation ID）含有驱动程序无法安全接收的字符“}”，未向服务器发送任何内容。"_s},
    {"a SQL login's user", u"User ID=\"a}b;c\";Password=x"_s, QString(), 15, 30,
     u"用户名（User ID）含有驱动程序无法安全接收的字符“}”，未向服务器发送任何内容。"_s},
    {"a braced database name", u"Initial Catalog={x}"_s, QString(), 15, 30,
     u"Initial Catalog含有驱动程序无法安全接收的字符“}”，未向服务器发送任何内容。"_s},
    {"a line break inside the server box", ComposeConnectionText(u"sa"_s, u"db\n01"_s), QString(),
     15, 30,
     u"服务器名（Data Source）含有驱动程序无法安全接收的字符U+000A，未向服务器发送任何内容。"_s},
    {"NUL would cut the text short", u"Data Source=d\0b;Driver=/tmp/x.so"_s, QString(), 15, 30,
     u"服务器名（Data Source）含有驱动程序无法安全接收的字符U+0000，未向服务器发送任何内容。"_s},
    {"a user id that is not used is not looked at", u"Integrated Security=SSPI;User ID=\"a};b\""_s,
     kLocal + u";Trusted_Connection=Yes;APP=Quillane;TDS_Version=7.4"_s},
    // Keys typed whole into a box join the text as the OLE DB provider reads it: the later of
    // two equal keys wins, so a DBA may ask for a SQL login this way, on purpose.
    {"keys typed into the server box",
     ComposeConnectionText(u"sa"_s, u"db01;Integrated Security=no;Password=pw"_s),
     u"Driver={FreeTDS};Server=db01;Port=1433;Database=master;UID=sa;PWD=pw;WSID=db01;"
     u"APP=Quillane;PacketSize=4096;TDS_Version=7.4"_s},
    // quillane-attach's SQL login: the user quoted in the text, the password from outside it.
    {"a SQL login, its password given beside the text",
     ComposeConnectionText(u"sa"_s, u"db01"_s,
                           ConnectionSecurity{true, SessionEncryption::Trusted, {}}),
     u"Driver={FreeTDS};Server=db01;Port=1433;Database=master;UID=sa;PWD=p@ss w0rd;WSID=db01;"
     u"APP=Quillane;PacketSize=4096;Encryption=require;TDS_Version=7.4"_s,
     15, 30, QString(), u"p@ss w0rd"_s},
    {"a login name and a password that need braces",
     ComposeConnectionText(u"O;Brien \"x\""_s, u"db01"_s,
                           ConnectionSecurity{true, SessionEncryption::Off, {}}),
     u"Driver={FreeTDS};Server=db01;Port=1433;Database=master;UID={O;Brien \"x\"};"
     u"PWD={ {pw;};WSID=db01;APP=Quillane;PacketSize=4096;Encryption=off;TDS_Version=7.4"_s,
     15, 30, QString(), u" {pw;"_s},
    {"the password given beside the text takes the place of the text's",
     u"User ID=sa;Password=typed;Data Source=db01"_s,
     u"Driver={FreeTDS};Server=db01;Port=1433;UID=sa;PWD=given;APP=Quillane;TDS_Version=7.4"_s, 15,
     30, QString(), u"given"_s},
    {"an integrated login sends no password, whatever is given",
     ComposeConnectionText(u"sa"_s, u"db01"_s),
     u"Driver={FreeTDS};Server=db01;Port=1433;Database=master;Trusted_Connection=Yes;"
     u"WSID=db01;APP=Quillane;PacketSize=4096;TDS_Version=7.4"_s,
     15, 30, QString(), u"secret"_s},
    // Not one character of a password in what the user is told.
    {"a password that cannot be carried", u"User ID=sa;Data Source=db01"_s, QString(), 15, 30,
     u"密码含有驱动程序无法安全接收的字符，未向服务器发送任何内容。"_s, u"a;b}c"_s},
    {"a wait typed into the server box",
     ComposeConnectionText(u"sa"_s, u"db01;Connect Timeout=3"_s),
     u"Driver={FreeTDS};Server=db01;Port=1433;Database=master;Trusted_Connection=Yes;"
     u"WSID=db01;APP=Quillane;PacketSize=4096;TDS_Version=7.4"_s,
     3, 30},
};
#else
const QString kLegacy = u"SQL Server"_s;
const QString k17 = u"ODBC Driver 17 for SQL Server"_s;
const QString k18 = u"ODBC Driver 18 for SQL Server"_s;

// A text as `driver` gets it, the packet size apart (an attribute for Microsoft's drivers).
Case For(const QString& driver, const char* what, const QString& oledb, const QString& odbc,
         int packetSize = 0) {
    Case c{what, oledb, odbc};
    c.packetSize = packetSize;
    c.driver = driver;
    return c;
}

const Case kCases[] = {
    For(kLegacy, "the start-up text, Windows' own driver", InitialConnectionText(),
        u"Driver={SQL Server};Server=.;Database=master;Trusted_Connection=Yes;WSID=QUILLANE;"
        u"APP=Quillane;AutoTranslate=Yes;UseProcForPrepare=1;Encrypt=no"_s,
        4096),
    // Driver 18 requires encryption unless told otherwise: "Use Encryption for Data=False" must
    // say so. Neither current driver knows UseProcForPrepare.
    For(k18, "the start-up text, ODBC Driver 18", InitialConnectionText(),
        u"Driver={ODBC Driver 18 for SQL Server};Server=.;Database=master;"
        u"Trusted_Connection=Yes;WSID=QUILLANE;APP=Quillane;AutoTranslate=Yes;Encrypt=no"_s,
        4096),
    For(k18, "a text without the encryption key asks for none of Driver 18 either",
        u"Data Source=db01"_s,
        u"Driver={ODBC Driver 18 for SQL Server};Server=db01;APP=Quillane;Encrypt=no"_s),
    // The Windows drivers read every form of the server box themselves: no port of our own.
    For(k17, "server box host,port and an instance, ODBC Driver 17",
        ComposeConnectionText(u"sa"_s, u" db01\\SQL,1500 "_s),
        u"Driver={ODBC Driver 17 for SQL Server};Server=db01\\SQL,1500;Database=master;"
        u"Trusted_Connection=Yes;WSID=db01\\SQL,1500;APP=Quillane;AutoTranslate=Yes;Encrypt=no"_s,
        4096),
    For(kLegacy, "empty server box", ComposeConnectionText(QString(), QString()),
        u"Driver={SQL Server};Server=(local);Database=master;Trusted_Connection=Yes;"
        u"APP=Quillane;AutoTranslate=Yes;UseProcForPrepare=1;Encrypt=no"_s,
        4096),
    // Microsoft's driver manager and drivers read "}}" inside braces as one "}", so a value may
    // hold both ";" and "}".
    For(kLegacy, "a value with ; and } is braced, the } doubled", u"Initial Catalog=\"a;b}c\""_s,
        u"Driver={SQL Server};Server=(local);Database={a;b}}c};APP=Quillane;Encrypt=no"_s),
    {"control characters are refused here too", ComposeConnectionText(u"sa"_s, u"db\n01"_s),
     QString(), 15, 30,
     u"服务器名（Data Source）含有驱动程序无法安全接收的字符U+000A，未向服务器发送任何内容。"_s},
    For(k18, "encryption with the server's certificate checked by the driver",
        u"Use Encryption for Data=True"_s,
        u"Driver={ODBC Driver 18 for SQL Server};Server=(local);APP=Quillane;Encrypt=yes"_s),
    For(kLegacy, "encryption with the server's certificate trusted",
        u"Use Encryption for Data=True;Trust Server Certificate=True"_s,
        u"Driver={SQL Server};Server=(local);APP=Quillane;Encrypt=yes;"
        u"TrustServerCertificate=yes"_s),
    For(k17, "a trusted certificate alone asks for no encryption",
        u"Trust Server Certificate=True"_s,
        u"Driver={ODBC Driver 17 for SQL Server};Server=(local);APP=Quillane;Encrypt=no"_s),
    For(kLegacy, "the provider options switched off",
        u"Auto Translate=False;Use Procedure for Prepare=0;Packet Size=8192"_s,
        u"Driver={SQL Server};Server=(local);APP=Quillane;AutoTranslate=No;UseProcForPrepare=0;"
        u"Encrypt=no"_s,
        8192),
    For(k18, "a packet size no driver takes leaves the driver's own", u"Packet Size=100"_s,
        u"Driver={ODBC Driver 18 for SQL Server};Server=(local);APP=Quillane;Encrypt=no"_s),
    // The Windows drivers check against Windows' own store, and take no file.
    [] {
        Case c = For(kLegacy, "a CA file", u"Use Encryption for Data=True;CA File=C:\\ca.pem"_s,
                     QString());
        c.refusal =
            u"CA File：本机的 SQL Server 驱动程序只按 Windows 的证书存储校验服务器的证书，"
            u"未向服务器发送任何内容。"_s;
        return c;
    }(),
    [] {
        Case c =
            For(k18, "a SQL login, its password given beside the text",
                ComposeConnectionText(u"sa"_s, u"db01"_s,
                                      ConnectionSecurity{true, SessionEncryption::Trusted, {}}),
                u"Driver={ODBC Driver 18 for SQL Server};Server=db01;Database=master;UID=sa;"
                u"PWD={p;w};WSID=db01;APP=Quillane;AutoTranslate=Yes;Encrypt=yes;"
                u"TrustServerCertificate=yes"_s,
                4096);
        c.password = u"p;w"_s;
        return c;
    }(),
};
#endif

INSTANTIATE_TEST_SUITE_P(Texts, Mapping, testing::ValuesIn(kCases));

// With nothing asked of it, quillane-attach's text is the connect button's, character for
// character.
TEST(MappingSecurity, TheDefaultsAreTheWindowsText) {
    EXPECT_EQ(ComposeConnectionText(u" sa "_s, u" db01 "_s, ConnectionSecurity{}),
              ComposeConnectionText(u" sa "_s, u" db01 "_s));
}

#ifndef _WIN32
// FreeTDS checks a certificate only with a "ca file" of freetds.conf, read only for a text that
// names a section: the text names one, and the section holds where the server is and what to
// check it against.
TEST(MappingSecurity, CheckedCertificates) {
    const auto mapped = ToOdbcConnection(
        ComposeConnectionText(
            u"sa"_s, u"db01.corp.example,14330"_s,
            ConnectionSecurity{true, SessionEncryption::Verified, u"/etc/ssl/our ca.pem"_s}),
        u"pw"_s);
    ASSERT_TRUE(mapped.refusal.isEmpty()) << mapped.refusal.toStdString();
    ASSERT_TRUE(mapped.section.has_value());
    const quillane::db::odbc::FreeTdsSection& section = *mapped.section;
    EXPECT_TRUE(section.name.startsWith(u"quillane-"_s)) << section.name.toStdString();
    EXPECT_EQ(mapped.text,
              u"Driver={FreeTDS};Servername="_s + section.name +
                  u";Database=master;UID=sa;PWD=pw;WSID=db01.corp.example,14330;"
                  u"APP=Quillane;PacketSize=4096;Encryption=require;TDS_Version=7.4"_s);
    EXPECT_EQ(section.host, u"db01.corp.example"_s);
    EXPECT_EQ(section.port, u"14330"_s);
    EXPECT_EQ(section.caFile, u"/etc/ssl/our ca.pem"_s);
    EXPECT_EQ(quillane::db::odbc::FreeTdsSectionText(section, u"/tmp/q/ca.pem"_s),
              u"["_s + section.name +
                  u"]\n\thost = db01.corp.example\n\tport = 14330\n\tca file = /tmp/q/ca.pem\n"
                  u"\tcheck certificate hostname = yes\n"_s);

    // This machine and an instance; the system's store when no CA file is named.
    const auto local = ToOdbcConnection(u"Data Source=.;Use Encryption for Data=True"_s);
    ASSERT_TRUE(local.section.has_value());
    EXPECT_EQ(local.section->host, u"127.0.0.1"_s);
    EXPECT_EQ(local.section->port, u"1433"_s);
    EXPECT_EQ(local.section->caFile, u"system"_s);
    EXPECT_NE(local.section->name, section.name);
    const auto instance =
        ToOdbcConnection(u"Data Source=db01\\SQLEXPRESS;Use Encryption for Data=yes"_s);
    ASSERT_TRUE(instance.section.has_value());
    EXPECT_EQ(quillane::db::odbc::FreeTdsSectionText(*instance.section, u"system"_s),
              u"["_s + instance.section->name +
                  u"]\n\thost = db01\n\tinstance = SQLEXPRESS\n\tca file = system\n"
                  u"\tcheck certificate hostname = yes\n"_s);
    // Equal texts share a section.
    EXPECT_EQ(ToOdbcConnection(u"Data Source=.;Use Encryption for Data=True"_s).section->name,
              local.section->name);

    // freetds.conf ends a value at ";" or "#": a host that would be read short is refused.
    EXPECT_EQ(
        ToOdbcConnection(u"Data Source=db01#x;Use Encryption for Data=True"_s).refusal,
        u"服务器名（Data Source）含有驱动程序无法安全接收的字符“#”，未向服务器发送任何内容。"_s);
}
#endif

// The drivers a machine has installed, as SQLDrivers lists them, and the one Windows connects
// through.
TEST(ChooseWindowsDriverTest, TheNewestOfMicrosoftsCurrentDriversElseWindowsOwn) {
    const struct {
        const char* what;
        QStringList installed;
        QString chosen;
    } cases[] = {
        {"nothing listed", {}, u"SQL Server"_s},
        {"Windows' own alone", {u"SQL Server"_s}, u"SQL Server"_s},
        {"17 beside it",
         {u"SQL Server"_s, u"ODBC Driver 17 for SQL Server"_s},
         u"ODBC Driver 17 for SQL Server"_s},
        {"18 and 17, in any order",
         {u"ODBC Driver 17 for SQL Server"_s, u"Microsoft Access Driver (*.mdb, *.accdb)"_s,
          u"ODBC Driver 18 for SQL Server"_s, u"SQL Server"_s},
         u"ODBC Driver 18 for SQL Server"_s},
        {"18 alone", {u"ODBC Driver 18 for SQL Server"_s}, u"ODBC Driver 18 for SQL Server"_s},
        {"names in another case",
         {u"odbc driver 17 for sql server"_s},
         u"ODBC Driver 17 for SQL Server"_s},
        {"older and other drivers are not taken",
         {u"ODBC Driver 13 for SQL Server"_s, u"SQL Server Native Client 11.0"_s, u"FreeTDS"_s,
          u"ODBC Driver 18 for SQL Server (old)"_s},
         u"SQL Server"_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseWindowsDriver(c.installed).toStdString(), c.chosen.toStdString()) << c.what;
    }
}

}  // namespace
