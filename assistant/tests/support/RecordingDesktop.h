#pragma once

#include <QStringList>

#include <memory>

#include "Desktop.h"

// A desktop that opens nothing and ends nothing, but remembers what it was asked.
struct RecordingDesktop {
    struct Log {
        QStringList openedFolders;
        QStringList openedFiles;
        QList<int> exits;
        bool openerStarts = true;  // what openFile answers
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();

    Desktop desktop() const {
        Desktop d;
        d.openFolder = [log = log](const QString& folder) { log->openedFolders.append(folder); };
        d.openFile = [log = log](const QString& file) {
            log->openedFiles.append(file);
            return log->openerStarts;
        };
        d.exitApplication = [log = log](int status) { log->exits.append(status); };
        return d;
    }
};
