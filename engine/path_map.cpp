#include "engine/path_map.h"

namespace quillane::engine {
namespace {

// How one side of a mapping writes its paths.
struct Style {
    PathStyle style;
    QChar separator;
    Qt::CaseSensitivity caseSensitivity;

    bool IsSeparator(QChar c) const { return engine::IsSeparator(c, style); }
};

Style Of(PathStyle style) {
    return style == PathStyle::Windows ? Style{style, u'\\', Qt::CaseInsensitive}
                                       : Style{style, u'/', Qt::CaseSensitive};
}

// This machine's paths; on Windows they are written with "\", matched without regard to case.
Style Local() {
    return Of(LocalStyle());
}

Style Server(const QString& serverPrefix) {
    return Of(StyleOf(serverPrefix));
}

// The prefix without its trailing separators: "/" and "D:\" become "" and "D:", so that a path
// lies under a prefix when it goes on with a separator.
QString Stem(const QString& prefix, const Style& style) {
    qsizetype end = prefix.size();
    while (end > 0 && style.IsSeparator(prefix[end - 1])) {
        --end;
    }
    return prefix.first(end);
}

// How many characters of `path` the prefix covers, or -1 when the path does not lie under it.
qsizetype Covered(const QString& path, const QString& prefix, const Style& style) {
    const QString stem = Stem(prefix, style);
    if (!path.startsWith(stem, style.caseSensitivity)) {
        return -1;
    }
    if (path.size() == stem.size()) {
        return stem.isEmpty() ? -1 : stem.size();
    }
    return style.IsSeparator(path[stem.size()]) ? stem.size() : -1;
}

// `rest` (what follows a prefix, from its separator on) with `from`'s separators written as `to`
// writes them.
QString Rewritten(const QString& rest, const Style& from, const Style& to) {
    QString out = rest;
    for (QChar& c : out) {
        if (from.IsSeparator(c)) {
            c = to.separator;
        }
    }
    return out;
}

struct Match {
    const PathMapping* mapping = nullptr;
    qsizetype covered = -1;
};

Match LongestLocal(const PathMap& map, const QString& local) {
    Match best;
    for (const PathMapping& mapping : map) {
        const qsizetype covered = Covered(local, mapping.local, Local());
        if (covered > best.covered) {
            best = {&mapping, covered};
        }
    }
    return best;
}

}  // namespace

MappingError ParsePathMapping(const QString& text, PathMapping& mapping) {
    const qsizetype equals = text.lastIndexOf(u'=');
    if (equals < 0) {
        return MappingError::NoEquals;
    }
    if (equals == 0 || equals + 1 >= text.size()) {
        return MappingError::EmptySide;
    }
    const QString server = text.sliced(equals + 1);
    if (!IsAbsolute(server, StyleOf(server))) {
        return MappingError::RelativeServer;
    }
    mapping = {text.first(equals), server};
    return MappingError::None;
}

QString ToServerPath(const PathMap& map, const QString& local) {
    const Match match = LongestLocal(map, local);
    if (!match.mapping) {
        return local;
    }
    const Style server = Server(match.mapping->server);
    return Stem(match.mapping->server, server) +
           Rewritten(local.sliced(match.covered), Local(), server);
}

std::optional<QString> ToLocalPath(const PathMap& map, const QString& server) {
    if (map.isEmpty()) {
        return server;
    }
    Match best;
    for (const PathMapping& mapping : map) {
        const qsizetype covered = Covered(server, mapping.server, Server(mapping.server));
        if (covered > best.covered) {
            best = {&mapping, covered};
        }
    }
    if (!best.mapping) {
        return std::nullopt;
    }
    return Stem(best.mapping->local, Local()) +
           Rewritten(server.sliced(best.covered), Server(best.mapping->server), Local());
}

PathStyle ServerStyleFor(const PathMap& map, const QString& local) {
    const Match match = LongestLocal(map, local);
    return match.mapping ? StyleOf(match.mapping->server) : LocalStyle();
}

PathMap UnusedMappings(const PathMap& map, const QStringList& locals) {
    PathMap unused;
    for (const PathMapping& mapping : map) {
        bool used = false;
        for (const QString& local : locals) {
            if (Covered(local, mapping.local, Local()) >= 0) {
                used = true;
                break;
            }
        }
        if (!used) {
            unused.append(mapping);
        }
    }
    return unused;
}

}  // namespace quillane::engine
