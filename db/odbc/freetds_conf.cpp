#include "db/odbc/freetds_conf.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

namespace quillane::db::odbc {
namespace {

// What FreeTDS's reader keeps of a value: it ends one at ";" or "#", folds runs of blanks, drops
// them at either end and reads lines of at most 255 characters. A path outside that cannot be
// named in the file.
bool ConfReadable(const QString& value) {
    if (value.isEmpty() || value.size() > 200 || value.front().isSpace() ||
        value.back().isSpace()) {
        return false;
    }
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u';' || c == u'#' || c.unicode() < 32 ||
            (c.isSpace() && i > 0 && value[i - 1].isSpace())) {
            return false;
        }
    }
    return true;
}

class PrivateConf {
  public:
    bool Use(const FreeTdsSection& section, QString* why) {
        const std::lock_guard lock(mutex_);
        if (written_.count(section.name) != 0) {
            return true;
        }
        if (!dir_) {
            dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/quillane-freetds-XXXXXX"));
            if (!dir_->isValid()) {
                *why = QStringLiteral("无法建立 FreeTDS 的配置目录：") + dir_->errorString();
                dir_.reset();
                return false;
            }
        }
        QString caPath = section.caFile;
        if (caPath != u"system") {
            // A copy under a name of ours: any path can be named that way, and the file read now
            // is the one every session of the run is checked against.
            QFile ca(section.caFile);
            if (!ca.open(QIODevice::ReadOnly)) {
                *why = QStringLiteral("无法读取 CA 文件“") + section.caFile +
                       QStringLiteral("”：") + ca.errorString();
                return false;
            }
            caPath = dir_->filePath(section.name + QStringLiteral(".pem"));
            QSaveFile copy(caPath);
            if (!copy.open(QIODevice::WriteOnly) || copy.write(ca.readAll()) < 0 ||
                !copy.commit()) {
                *why = QStringLiteral("无法写入“") + caPath + QStringLiteral("”：") +
                       copy.errorString();
                return false;
            }
        }
        if (!ConfReadable(caPath)) {
            *why = QStringLiteral("临时目录的路径“") + caPath +
                   QStringLiteral(
                       "”无法写进 freetds.conf（FreeTDS 读不回来）；请把 TMPDIR 设为"
                       "一个简单的路径。");
            return false;
        }
        const QString conf = dir_->filePath(QStringLiteral("freetds.conf"));
        const QString text = text_ + FreeTdsSectionText(section, caPath);
        QSaveFile file(conf);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
            *why = QStringLiteral("无法写入“") + conf + QStringLiteral("”：") + file.errorString();
            return false;
        }
        text_ = text;
        written_.insert(section.name);
        const QByteArray path = QFile::encodeName(conf);
        if (qgetenv("FREETDSCONF") != path) {
            qputenv("FREETDSCONF", path);
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<QTemporaryDir> dir_;  // removed with everything in it when the process ends
    QString text_;
    std::set<QString> written_;
};

}  // namespace

QString FreeTdsSectionText(const FreeTdsSection& section, const QString& caPath) {
    QString text = u'[' + section.name + QStringLiteral("]\n\thost = ") + section.host + u'\n';
    if (!section.port.isEmpty()) {
        text += QStringLiteral("\tport = ") + section.port + u'\n';
    }
    if (!section.instance.isEmpty()) {
        text += QStringLiteral("\tinstance = ") + section.instance + u'\n';
    }
    return text + QStringLiteral("\tca file = ") + caPath +
           QStringLiteral("\n\tcheck certificate hostname = yes\n");
}

bool UseFreeTdsSection(const FreeTdsSection& section, QString* why) {
    static PrivateConf conf;
    return conf.Use(section, why);
}

}  // namespace quillane::db::odbc
