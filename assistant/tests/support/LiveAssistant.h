#pragma once

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "Assistant.h"
#include "DoriManager.h"
#include "RecordingDesktop.h"
#include "UpdateVersion.h"

// The whole assistant, interface included, as a user meets it: its
// managers connected to the service on `servicePort` and its window shown.
// Its parts are found by object name and clicked with the mouse; what it
// asks of the desktop is recorded.
class LiveAssistant {
public:
    explicit LiveAssistant(int servicePort);
    LiveAssistant(const LiveAssistant&) = delete;
    LiveAssistant& operator=(const LiveAssistant&) = delete;

    // Loads the interface and waits until its window is exposed; false when none shows.
    bool show();

    QQuickWindow* window() const { return m_window; }
    DoriManager& manager() { return m_manager; }
    UpdateVersion& updater() { return m_updater; }
    const RecordingDesktop& desktop() const { return m_desktop; }

    // The object named `name` in the window; ends the test program when there is none.
    QObject* named(const char* name) const;
    QQuickItem* item(const char* name) const;
    // A left click at the centre of the item named `name`.
    void click(const char* name) const;

private:
    RecordingDesktop m_desktop;
    UpdateVersion m_updater;
    DoriManager m_manager;
    std::unique_ptr<Assistant> m_assistant;
    std::unique_ptr<QQmlApplicationEngine> m_engine;  // after the parts it reads: goes first
    QQuickWindow* m_window = nullptr;
};
