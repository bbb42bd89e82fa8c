#pragma once

#include <QString>

#include <functional>

// What the assistant asks of the desktop: open a folder or a file with the
// user's default application, and end itself. Tests put recorders in place
// of the real actions.
struct Desktop {
    std::function<void(const QString& folder)> openFolder;
    // False when the opener could not be started.
    std::function<bool(const QString& file)> openFile;
    std::function<void(int status)> exitApplication;

    // The real desktop: the default handler for folders, xdg-open (started
    // directly, no shell) for files, the application's event loop.
    static Desktop system();
};
