/*
 * Converts between subject texts and OpenSSL X509_NAME objects. parse splits a text at commas and
 * each pair at its first equals sign, then hands the trimmed parts to addEntry, which commonName
 * uses as well, so both builders share its checks on attributes and values. entries goes the other
 * way and lists a name's attributes as strings.
 */
#include "crypto/DistinguishedName.h"

#include <vector>

#include <openssl/objects.h>

#include "common/Failure.h"
#include "common/Texts.h"

namespace pellix::dn {

namespace {

// Only spaces and tabs at the ends go; a text of nothing else becomes empty, which addEntry later
// refuses as a value.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Keeps empty parts, so "CN=a,,C=CN" gives three and an empty text gives one. parse relies on
// this: an empty part has no equals sign and is refused.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

void addEntry(X509_NAME* name, const std::string& attribute, const std::string& value) {
    const int nid = OBJ_txt2nid(attribute.c_str());
    // Location -1 with set 0 appends the entry as an RDN of its own, which preserves the written
    // order. OpenSSL also applies its length limits here, so a three-letter C fails as a bad
    // parameter.
    if (nid == NID_undef || value.empty() ||
        X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0) != 1)
        throw Failure(text::kBadParam);
}

X509NamePtr newName() {
    X509NamePtr name(X509_NAME_new());
    if (!name) throw Failure(text::kInternal);
    return name;
}

}  // namespace

X509NamePtr parse(const std::string& text) {
    // The explicit length 7 brings the NUL into the refused set; without it the string would end
    // just before that character.
    if (text.find_first_of(std::string("\\\"+;<>\0", 7)) != std::string::npos) throw Failure(text::kBadParam);
    X509NamePtr name = newName();
    for (const std::string& pair : split(text, ',')) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos) throw Failure(text::kBadParam);
        const std::string value = trimmed(pair.substr(eq + 1));
        // "#" starts a hex-encoded value, and a second "=" an ambiguous one.
        if (value.find('=') != std::string::npos || value.rfind('#', 0) == 0) throw Failure(text::kBadParam);
        addEntry(name.get(), trimmed(pair.substr(0, eq)), value);
    }
    return name;
}

X509NamePtr commonName(const std::string& commonName, const std::string& unit) {
    X509NamePtr name = newName();
    addEntry(name.get(), "CN", commonName);
    if (!unit.empty()) addEntry(name.get(), "OU", unit);
    return name;
}

std::vector<std::pair<std::string, std::string>> entries(const X509_NAME* name) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        char oid[128];
        unsigned char* utf8 = nullptr;
        const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (len < 0 || OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 0) <= 0)
            throw Failure(text::kBadParam);
        OsslBuf owner(utf8);
        out.emplace_back(oid, std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(len)));
    }
    return out;
}

}  // namespace pellix::dn
