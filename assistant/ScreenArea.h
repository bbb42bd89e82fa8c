#pragma once

#include <QObject>
#include <QRect>

class QWindow;

// The part of a window's screen that windows may take: the screen without
// the desktop's panels and docks. The interface keeps its window inside it.
class ScreenArea : public QObject {
    Q_OBJECT

public:
    // Of the window's screen, or of the primary screen while the window has
    // none; empty without any screen.
    Q_INVOKABLE QRect availableGeometry(QWindow* window) const;
};
