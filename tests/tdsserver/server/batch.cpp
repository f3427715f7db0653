// Receiving, compiling and running a batch.
#include "batch.h"

#include <algorithm>
#include <optional>
#include <string>

#include "mdf/mdf.h"

#include "attach.h"
#include "catalog.h"
#include "config.h"
#include "dbcc.h"
#include "faults.h"
#include "messages.h"
#include "record.h"
#include "session.h"
#include "token.h"
#include "tsql.h"

namespace tdsserver {
namespace {

Outcome RunSelectNames(Writer& w) {
    const std::vector<std::u16string> names = DatabaseNames();
    ColMetadata(w, {{u"name", false, 128}});
    for (const auto& n : names)
        Row(w, {n});
    return Outcome{done::kCount, 0xC1, names.size()};
}

// SELECT DB_ID(N'name'): one unnamed nullable int, the database's id or NULL.
Outcome RunSelectId(Writer& w, const tsql::SelectDatabaseId& s) {
    ColMetadata(w, {{u"", false, 0, true}});
    Row(w, {DatabaseId(s.name)});
    return Outcome{done::kCount, 0xC1, 1};
}

Outcome RunUse(Session& s, Writer& w, const tsql::UseDatabase& u, std::int32_t line) {
    const std::optional<std::u16string> found = FindDatabase(u.name);
    if (!found) {
        Put(w, DatabaseDoesNotExist(u.name), line);
        return Outcome{done::kError, 0, 0};
    }
    EnvChangeString(w, 1, *found, s.database);
    Put(w, ChangedDatabase(*found, 1), line);
    s.database = *found;
    return Outcome{};
}

// The logins the server knows: sa, its SQL logins, the Kerberos principals that have logged in
// (each known by the name it logged in as) and those given with --server-login.
bool KnownLogin(const Session& s, const std::u16string& login) {
    const auto same = [&](const std::string& name) { return SameName(mdf::FromUtf8(name), login); };
    if (same("sa") || same(s.login))
        return true;
    for (const auto& [user, password] : Options().sqlLogins) {
        if (same(user))
            return true;
    }
    return std::any_of(Options().serverLogins.begin(), Options().serverLogins.end(), same);
}

// ALTER AUTHORIZATION ON DATABASE::name TO login: the database first, then the login, each 15151
// when not there.
Outcome RunAlterOwner(const Session& s, Writer& w, const tsql::AlterDatabaseOwner& a,
                      std::int32_t line) {
    if (!FindDatabase(a.database)) {
        Put(w, DatabaseNotFound(a.database), line);
        return Outcome{done::kError, 0, 0};
    }
    if (!KnownLogin(s, a.login)) {
        Put(w, PrincipalNotFound(a.login), line);
        return Outcome{done::kError, 0, 0};
    }
    SetOwner(a.database, a.login);
    return Outcome{};
}

}  // namespace

bool HandleBatch(Session& s, const std::vector<std::uint8_t>& p) {
    std::size_t off = 0;
    if (s.version >= 0x72000000u) {
        // ALL_HEADERS, skipped by its own length.
        if (p.size() < 4)
            return false;
        off = Le32(p, 0);
        if (off < 4 || off > p.size())
            return false;
    }
    if ((p.size() - off) % 2)
        return false;
    const std::u16string text = ReadUcs2(p, off, (p.size() - off) / 2);
    ++s.batches;
    const long long number = RecordBatch(s.login, text);
    if (CloseAfterReached(s.batches))
        return false;

    switch (WaitOutDelay(s.wire, number)) {
        case Delay::Over:
            break;
        case Delay::ConnectionLost:
            return false;
        case Delay::Cancelled: {
            Writer w;
            Done(w, done::kAttention);
            return s.Send(w);
        }
    }

    Writer w;
    tsql::ParseResult parsed = tsql::ParseBatch(text);
    if (!parsed.errors.empty()) {
        for (const auto& e : parsed.errors) {
            Error(w, e.number, e.state, e.severity, e.text, e.line);
        }
        Done(w, done::kError);
        return s.Send(w);
    }
    if (parsed.statements.empty()) {
        Done(w, 0);
        return s.Send(w);
    }
    for (std::size_t i = 0; i < parsed.statements.size(); ++i) {
        const auto& ps = parsed.statements[i];
        switch (WaitOutStatementDelay(s.wire)) {
            case Delay::Over:
                break;
            case Delay::ConnectionLost:
                return false;
            case Delay::Cancelled: {
                // What the statements before this one said is dropped with them, as a client
                // that cancelled reads nothing but the attention's DONE.
                Writer cancelled;
                Done(cancelled, done::kAttention);
                return s.Send(cancelled);
            }
        }
        Outcome o;
        if (const auto* d = std::get_if<tsql::DbccCheckPrimaryFile>(&ps.statement)) {
            o = RunDbcc(w, *d, ps.line);
        } else if (const auto* c = std::get_if<tsql::CreateDatabaseForAttach>(&ps.statement)) {
            o = RunAttach(w, *c, mdf::FromUtf8(s.login), ps.line);
            if (Options().dropAfterAttach && o.status == 0) {
                // Carried out, never answered: the client cannot tell whether it was.
                Log("--drop-after-attach: dropping the connection");
                return false;
            }
        } else if (const auto* id = std::get_if<tsql::SelectDatabaseId>(&ps.statement)) {
            o = RunSelectId(w, *id);
        } else if (std::holds_alternative<tsql::SelectDatabaseNames>(ps.statement)) {
            o = RunSelectNames(w);
        } else if (const auto* a = std::get_if<tsql::AlterDatabaseOwner>(&ps.statement)) {
            o = RunAlterOwner(s, w, *a, ps.line);
        } else if (const auto* u = std::get_if<tsql::UseDatabase>(&ps.statement)) {
            o = RunUse(s, w, *u, ps.line);
        }
        const bool last = i + 1 == parsed.statements.size();
        Done(w, std::uint16_t(o.status | (last ? 0 : done::kMore)), o.curcmd, o.rows);
    }
    return s.Send(w);
}

}  // namespace tdsserver
