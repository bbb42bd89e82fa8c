// Device, selection, containers and token state.
#include "Pellix.h"

#include <algorithm>

#include "api/Session.h"

using namespace pellix;

std::vector<std::string> ZKDGetDeviceIds() {
    return guarded(std::vector<std::string>(), [] { return State::instance().refresh(currentStore()); });
}

bool ZKDGetCurrentDeviceId(std::string& deviceId) {
    // Cleared outside the guarded part, so after a failure the caller holds an empty id and not an
    // earlier one.
    deviceId.clear();
    return guardedBool([&] {
        const std::string id = State::instance().selected(currentStore());
        if (id.empty()) throw Failure(text::kNoDevice);
        deviceId = id;
    });
}

bool ZKDChangeCurrentDeviceId(std::string& deviceId) {
    return guardedBool([&] {
        if (!State::instance().select(currentStore(), deviceId)) throw Failure(text::kBadDeviceName);
    });
}

bool ZKDUpdateDoriInfo() {
    // The watcher thread delivers what this rescan finds.
    return guardedBool([] { State::instance().refresh(currentStore()); });
}

bool ZKDGetDoriType(std::string& type) {
    return guardedBool([&] { type = openSelected().token.type; });
}

bool ZKDIsDoriLocked() {
    // False is also the fallback on failure, so it does not prove that a token was opened and
    // found unlocked.
    return guarded(false, [] { return openSelected().token.locked(); });
}

std::string ZKDGetContainers() {
    return guarded(std::string(), [] {
        const Session s = openSelected();
        std::string joined;
        for (const Container& c : s.token.containers) {
            // The separator goes before each name but the first: containers A and B give "A;B",
            // with no trailing semicolon. A token without containers gives an empty string, the
            // same as a failure.
            if (!joined.empty()) joined += ';';
            joined += c.name;
        }
        return joined;
    });
}

int ZKDGetDoriFreeSpace() {
    return guarded(0, [] {
        const Token token = openSelected().token;
        // Clamped at zero: capacity 100 with 120 used gives 0, not -20.
        return static_cast<int>(std::max(0L, token.capacity - token.usedBytes()));
    });
}

bool ZKDClearDori() {
    return guardedBool([] {
        Session s = openSelected();
        // Checked before modifyToken, so without a verified PIN no change is begun.
        requireVerified(s.token);
        modifyToken(s.store, s.token.id, [](Token& token) {
            token.containers.clear();
            token.seals.clear();
            // The selection goes with the containers; otherwise it would still name one that was
            // removed.
            token.current.clear();
        });
    });
}

bool ZKDClearDoriCnt(std::string& containerName) {
    return guardedBool([&] {
        Session s = openSelected();
        requireVerified(s.token);
        modifyToken(s.store, s.token.id, [&](Token& token) {
            auto& list = token.containers;
            const auto it =
                std::find_if(list.begin(), list.end(), [&](const Container& c) { return c.name == containerName; });
            if (it == list.end()) throw Failure(text::kNoContainer);
            // Erasing invalidates iterators into the list from this point on, so the code below
            // compares by containerName and searches afresh.
            list.erase(it);
            // Removing a container that is not the current one leaves the selection alone.
            if (token.current != containerName) return;
            // The selection moves to the first remaining container with a signing certificate.
            // With A current, B without a certificate and C with one, removing A selects C; if
            // none qualifies, the selection becomes empty even though containers remain.
            const auto next =
                std::find_if(list.begin(), list.end(), [](const Container& c) { return !c.sign.certDer.empty(); });
            token.current = next == list.end() ? std::string() : next->name;
        });
    });
}

bool ZKDGetFileVersion(std::string /*fileName*/, std::string& version) {
    // No application bundle on this platform: the build's own version.
    version = PELLIX_SERVICE_VERSION;
    return true;
}
