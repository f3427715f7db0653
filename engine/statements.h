#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillane::engine {

// The text of a Unicode string literal: N'…' with every apostrophe doubled, so that a path such
// as D:\O'Brien\db.mdf stays one literal.
QString NLiteral(const QString& text);
// A bracketed name: […] with every "]" doubled.
QString BracketedName(const QString& name);

// DBCC checkprimaryfile(N'<path>', 2): the properties the primary file records.
QString NameQuery(const QString& entryPath);
// DBCC checkprimaryfile(N'<path>', 3): the files the primary file records.
QString FileQuery(const QString& DbName);
// CREATE DATABASE […] ON (data), (log) FOR ATTACH, laid out over four lines.
QString AttachStatement(const QString& databaseName, const QString& dataFile,
                        const QString& logFile);

// How a database is taken in: from all of its files, or from its data files with a new log.
enum class AttachClause { Attach, AttachRebuildLog };

// Service Broker after an attach: as the database had it (no option), enabled with its old
// identifier, with a new identifier, or with its conversations ended in an error. SQL Server takes
// these after FOR ATTACH only; FOR ATTACH_REBUILD_LOG takes no option.
enum class BrokerOption { None, Enable, New, ErrorConversations };

// A FILESTREAM container (a folder, not a file): SQL Server knows it only by its logical name
// inside a filegroup that CONTAINS FILESTREAM, so it is named in the NAME/FILENAME form.
struct ContainerSpec {
    QString logicalName;
    QString path;
};

// The attach statement naming every file of `files`, in the order given (the primary file first),
// one "( FILENAME = N'…' )" a line, in the layout of the two-file statement above, then each
// container as "FILEGROUP […] CONTAINS FILESTREAM ( NAME = […], FILENAME = N'…' )"; it ends in
// " FOR ATTACH " (with " WITH ENABLE_BROKER " and the like when asked) or
// " FOR ATTACH_REBUILD_LOG ".
QString AttachStatement(const QString& databaseName, const QStringList& files,
                        AttachClause clause = AttachClause::Attach,
                        const QList<ContainerSpec>& containers = {},
                        BrokerOption broker = BrokerOption::None);

// ALTER AUTHORIZATION ON DATABASE::[…] TO […]: the owner set after an attach, which otherwise
// leaves the database owned by whoever attached it.
QString OwnerStatement(const QString& databaseName, const QString& login);

}  // namespace quillane::engine
