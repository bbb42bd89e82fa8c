/*
 * Tries OpenGL out by making a context current on an offscreen surface, and selects the software
 * renderer when that fails. The environment is looked at first, so a user's choice skips the
 * trial.
 */
#include "SceneGraphBackend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

bool backendChosenByUser() {
    return qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE");
}

// A context that is made and can be made current, as the first frame needs.
bool openGLContextAvailable() {
#if QT_CONFIG(opengl)
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    // The surface takes the format the context really got, since the two must be compatible for
    // makeCurrent().
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    context.doneCurrent();
    return true;
#else
    return false;
#endif
}

}  // namespace

void useSoftwareRendererWithoutOpenGL() {
    if (backendChosenByUser() || openGLContextAvailable()) return;
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}
