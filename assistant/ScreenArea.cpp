/*
 * Takes a null window too: the primary screen then stands in for its screen.
 */
#include "ScreenArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

QRect ScreenArea::availableGeometry(QWindow* window) const {
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
