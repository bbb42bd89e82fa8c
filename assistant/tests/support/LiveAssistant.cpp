/*
 * Builds the assistant on a recording desktop and a single service address, loads its QML
 * interface and drives it by object name. A successful show must come first: named, item and click
 * use the window it sets without checking it.
 */
#include "LiveAssistant.h"

#include <QTest>

LiveAssistant::LiveAssistant(int servicePort)
    : m_updater(m_desktop.desktop()),
      m_manager(m_updater, m_desktop.desktop()),
      m_assistant(std::make_unique<Assistant>(
          m_manager, m_updater, QVector<QString>{QStringLiteral("ws://127.0.0.1:%1").arg(servicePort)})) {}

bool LiveAssistant::show() {
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_assistant->publish(*m_engine);
    m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    // When loading fails there are no root objects, so value(0) gives null and show returns false.
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0));
    return m_window && QTest::qWaitForWindowExposed(m_window);
}

QObject* LiveAssistant::named(const char* name) const {
    QObject* found = m_window->findChild<QObject*>(QString::fromLatin1(name));
    if (!found) qFatal("nothing named %s", name);
    return found;
}

QQuickItem* LiveAssistant::item(const char* name) const {
    auto* found = qobject_cast<QQuickItem*>(named(name));
    if (!found) qFatal("%s is no item", name);
    return found;
}

void LiveAssistant::click(const char* name) const {
    QQuickItem* target = item(name);
    // A 100 by 40 item is clicked at its own (50, 20), mapped to the scene coordinates that the
    // window takes.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}
