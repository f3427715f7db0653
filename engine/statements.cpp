#include "engine/statements.h"

namespace quillane::engine {

QString NLiteral(const QString& text) {
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("N'") + doubled + u'\'';
}

QString BracketedName(const QString& name) {
    QString doubled = name;
    doubled.replace(u']', QStringLiteral("]]"));
    return u'[' + doubled + u']';
}

QString NameQuery(const QString& entryPath) {
    return QStringLiteral("DBCC checkprimaryfile(") + NLiteral(entryPath) + QStringLiteral(", 2)");
}

QString FileQuery(const QString& DbName) {
    return QStringLiteral("DBCC checkprimaryfile(") + NLiteral(DbName) + QStringLiteral(", 3)");
}

QString AttachStatement(const QString& databaseName, const QString& dataFile,
                        const QString& logFile) {
    return AttachStatement(databaseName, QStringList{dataFile, logFile});
}

namespace {

QString BrokerClause(BrokerOption broker) {
    switch (broker) {
        case BrokerOption::None:
            break;
        case BrokerOption::Enable:
            return QStringLiteral("WITH ENABLE_BROKER ");
        case BrokerOption::New:
            return QStringLiteral("WITH NEW_BROKER ");
        case BrokerOption::ErrorConversations:
            return QStringLiteral("WITH ERROR_BROKER_CONVERSATIONS ");
    }
    return {};
}

}  // namespace

QString AttachStatement(const QString& databaseName, const QStringList& files, AttachClause clause,
                        const QList<ContainerSpec>& containers, BrokerOption broker) {
    QStringList specs;
    for (const QString& file : files) {
        specs << QStringLiteral("( FILENAME = ") + NLiteral(file) + QStringLiteral(" )");
    }
    // The filegroups come after every plain file, as CREATE DATABASE's grammar orders them. A
    // primary file does not record a container's filegroup, so each goes in a group of its own
    // named after it: on attach SQL Server matches a container by its logical name.
    for (const ContainerSpec& container : containers) {
        specs << QStringLiteral("FILEGROUP ") + BracketedName(container.logicalName) +
                     QStringLiteral(" CONTAINS FILESTREAM ( NAME = ") +
                     BracketedName(container.logicalName) + QStringLiteral(", FILENAME = ") +
                     NLiteral(container.path) + QStringLiteral(" )");
    }
    return QStringLiteral("CREATE DATABASE ") + BracketedName(databaseName) +
           QStringLiteral(" ON \r\n") + specs.join(QStringLiteral(",\r\n")) +
           (clause == AttachClause::Attach
                ? QStringLiteral("\r\n FOR ATTACH ") + BrokerClause(broker)
                : QStringLiteral("\r\n FOR ATTACH_REBUILD_LOG "));
}

QString OwnerStatement(const QString& databaseName, const QString& login) {
    return QStringLiteral("ALTER AUTHORIZATION ON DATABASE::") + BracketedName(databaseName) +
           QStringLiteral(" TO ") + BracketedName(login);
}

}  // namespace quillane::engine
