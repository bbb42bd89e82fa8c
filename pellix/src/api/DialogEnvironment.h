#pragma once

#include <string>
#include <vector>

#include "api/DialogProcess.h"

namespace pellix {

// The environment a PIN dialog is started with ("NAME=value" entries): this
// process's own. When that names no display (a service that the user's
// service manager started at login, before the desktop session told the
// manager about its display), the graphical session's variables that the
// manager holds at this moment are put in: DISPLAY, WAYLAND_DISPLAY,
// XAUTHORITY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS. The manager is
// asked by `systemctl --user show-environment` through its private socket in
// this user's runtime folder (/run/user/UID, checked to be this user's and
// closed to others), never through a bus address of the environment, bound
// by `deadline` and by a few seconds of its own; without such a folder, when
// the manager does not answer, or knows no display, the environment stays
// this process's own.
std::vector<std::string> dialogEnvironment(DialogProcess::Clock::time_point deadline);

}  // namespace pellix
