/*
 * Works out, for each file a detached primary file records, the path the attach names on the
 * server and where that file lies here. PlanFilePaths is PlanFiles with no path map, keeping only
 * the server paths.
 */
#include "engine/file_plan.h"

#include <algorithm>

#include "engine/paths.h"

namespace quillane::engine {

QStringList PlanFilePaths(const QString& entryPath, const QList<RecordedFile>& recorded) {
    QStringList paths;
    for (const PlannedFile& file : PlanFiles(entryPath, recorded, {})) {
        paths << file.serverPath;
    }
    return paths;
}

QList<PlannedFile> PlanFiles(const QString& localEntryPath, const QList<RecordedFile>& recorded,
                             const PathMap& map) {
    const QString local = Trim(localEntryPath);
    // The entry path in the server's terms; with an empty map it is the local path.
    const QString server = Trim(ToServerPath(map, local));
    const auto primary = std::find_if(recorded.begin(), recorded.end(),
                                      [](const RecordedFile& f) { return f.fileId == 1; });
    // A record without file 1 also counts as moved, so every file is then placed beside the entry.
    const bool moved = primary == recorded.end() ||
                       !SamePath(Trim(primary->path), server, ServerStyleFor(map, local));
    QList<PlannedFile> planned;
    for (const RecordedFile& file : recorded) {
        PlannedFile plan{file.fileId, file.log, {}, {}};
        if (!moved) {
            plan.serverPath = Trim(file.path);
            plan.localPath = ToLocalPath(map, plan.serverPath).value_or(QString());
        } else if (file.fileId == 1) {
            plan.serverPath = server;
            plan.localPath = local;
        } else {
            // Beside the primary file, under its recorded name: the same directory on both sides.
            plan.localPath = GetFilePath(local, Trim(file.path));
            plan.serverPath = ToServerPath(map, plan.localPath);
        }
        planned.append(plan);
    }
    return planned;
}

}  // namespace quillane::engine
