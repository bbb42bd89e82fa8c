#include "Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

Desktop Desktop::system() {
    Desktop desktop;
    desktop.openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    desktop.openFile = [](const QString& file) {
        // The path is one argument of its own: nothing in it reaches a shell.
        return QProcess::startDetached(QStringLiteral("xdg-open"), {file});
    };
    desktop.exitApplication = [](int status) { QCoreApplication::exit(status); };
    return desktop;
}
