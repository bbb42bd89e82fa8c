#include "GatewayUrl.h"

#include <algorithm>

namespace {

constexpr char kScheme[] = "https://";
constexpr char kCheckUnlockPath[] = "/common/order/dori/checkunlock";
constexpr size_t kMaxLabelLength = 63;

// ASCII only, whatever the locale.
bool IsLetterDigitHyphen(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsDnsLabel(const std::string& text) {
    if (text.empty() || text.size() > kMaxLabelLength) return false;
    if (text.front() == '-' || text.back() == '-') return false;
    return std::all_of(text.begin(), text.end(), IsLetterDigitHyphen);
}

// What an address names between its scheme and its path, query or fragment:
// user, host and port as a client reads them.
std::string AuthorityOf(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return {};
    const size_t from = start + 3;
    const size_t end = url.find_first_of("/?#\\", from);
    return url.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

std::string GatewayCheckUnlockUrl(const std::string& hostPrefix, const std::string& suffix) {
    if (!IsDnsLabel(suffix)) return {};
    const std::string host = hostPrefix + suffix;
    const std::string url = kScheme + host + kCheckUnlockPath;
    return AuthorityOf(url) == host ? url : std::string();
}
