#pragma once

class QCoreApplication;

// Installs Qt's own Chinese translation on the application, so that the
// platform's file dialogs speak the language of the rest of the window.
// Returns false when the translation is not found; Qt's texts stay English.
bool installQtChineseTranslation(QCoreApplication& app);
