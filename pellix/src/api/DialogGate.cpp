// One PIN dialog at a time in the process, and the dialogs a caller refuses.
#include "api/DialogGate.h"

#include <atomic>
#include <mutex>

#include "Pellix.h"
#include "api/AskPass.h"

namespace pellix {

namespace {

std::mutex g_open;  // held while a dialog is open
std::atomic<unsigned long long> g_opened{0};
thread_local bool t_refused = false;

}  // namespace

std::optional<std::string> askPinAlone(const DialogText& text) {
    if (t_refused) return std::nullopt;
    std::unique_lock<std::mutex> open(g_open, std::try_to_lock);
    if (!open.owns_lock()) return std::nullopt;
    ++g_opened;
    return askPin(text);
}

}  // namespace pellix

void ZKDRefuseDialogs(bool refused) { pellix::t_refused = refused; }

unsigned long long ZKDGetDialogCount() { return pellix::g_opened.load(); }
