// pellix-token: makes, inserts, removes and lists the software tokens of a
// token store, and runs the store's local certificate authority.
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <functional>
#include <iostream>
#include <map>

#include <openssl/objects.h>
#include <openssl/rand.h>

#include "Args.h"
#include "InitCommand.h"
#include "IssueCommand.h"
#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Base64.h"
#include "crypto/Key.h"
#include "common/Files.h"
#include "store/TokenStore.h"

using namespace pellix;
using pellix::tool::Args;
using pellix::tool::UsageError;

namespace {

// Goes to standard output for --help and to standard error after a UsageError. It is kept by hand,
// apart from the table in commands(), so a new command or option has to be added in both.
constexpr char kUsage[] =
    "usage: pellix-token [--store DIR] COMMAND ...\n"
    "  init\n"
    "  create --id ID [--pin PIN] [--admin-pin PIN] [--type TYPE] [--alg rsa|sm2] [--cert] [--double] [--insert]\n"
    "         [--subject /C=CN/ST=../O=../OU=../CN=../serialNumber=CREDITCODE] [--expired]\n"
    "  insert ID | remove ID | delete ID | revoke ID\n"
    "  admin-pin ID [--admin-pin PIN]   (for a token that has none)\n"
    "  list\n"
    "  seal ID --name NAME --image FILE [--width MM --height MM] [--info FILE]\n"
    "       [--expires TEXT] [--damaged]\n"
    "  issue --csr FILE [--years N] [--enc]\n"
    "  orders [ID]\n"
    "  signing-key ID   (its current signing key as PEM, for benchmarks)\n"
    "The store is --store, else PELLIX_STORE, else $XDG_DATA_HOME/pellix.\n";

// The one container that create makes. The same name is stored as the token's current container,
// which is how revoke and signing-key find the key again.
constexpr char kContainerName[] = "container1";

// The gate for ids typed by the user: create, singleId and orders pass theirs through it before an
// id reaches the store.
std::string checkedId(const std::string& id) {
    if (!TokenStore::validId(id))
        throw UsageError("invalid token id \"" + id + "\": use 1 to 64 letters, digits, - or _");
    return id;
}

std::string singleId(const Args& args) {
    args.expectPositional(1);
    return checkedId(args.positional()[0]);
}

// Commands that change a token call this while holding the store lock, so that the answer still
// holds when they act on it.
void requireToken(const TokenStore& store, const std::string& id) {
    if (!store.exists(id)) throw UsageError("no token \"" + id + "\" in " + store.dir());
}

// The match is exact and in lower case: "RSA" is refused.
KeyAlg parseAlg(const std::string& alg) {
    if (alg == "rsa") return KeyAlg::Rsa;
    if (alg == "sm2") return KeyAlg::Sm2;
    throw UsageError("--alg must be rsa or sm2");
}

// "NAME@ID", the name shortened so that the whole keeps within the 64
// characters a common name may hold; an id too long for both is used alone.
std::string commonNameFor(const std::string& id) {
    constexpr size_t kMaxCommonName = 64;
    // The 2 stands for the "@" and at least one character of the name. An id of 62 still fits (1 +
    // 1 + 62 = 64); one of 63 is returned alone.
    if (id.size() + 2 > kMaxCommonName) return id;
    // An id of 40 characters leaves 64 - 1 - 40 = 23 for the name, 64 in all. A short id such as
    // "abc" is not cut and gives "abc@abc".
    return id.substr(0, kMaxCommonName - 1 - id.size()) + "@" + id;
}

// Makes a new key pair on every call, so the signing and encryption slots of one token never share
// a key. Null terms mean a bare key: certDer stays empty, which revoke later takes as having no
// certificate. With terms, the CA must exist already; cmdCreate checks that first.
KeySlot makeSlot(const TokenStore& store, KeyAlg alg, const CertTerms* terms, CertUsage usage) {
    EvpPkeyPtr key = key::generate(alg);
    KeySlot slot{key::toPkcs8Pem(key.get()), {}};
    if (terms != nullptr) slot.certDer = store.ca().issue(alg, key.get(), *terms, usage).der();
    return slot;
}

// "/C=CN/O=Org/CN=Name": attributes in order, each a name OpenSSL knows.
std::vector<NameEntry> parseSubject(const std::string& text) {
    if (text.size() < 2 || text[0] != '/') throw UsageError("--subject must be /NAME=VALUE/...");
    std::vector<NameEntry> entries;
    size_t start = 1;
    // The bound is inclusive so that a trailing slash is caught: for "/CN=a/" the last round
    // starts at 6, the text's size, finds an empty part and refuses it. Without the trailing
    // slash, start ends one past the size and the loop stops.
    while (start <= text.size()) {
        // With no further slash, find gives npos and min turns it into the end of the text. Every
        // slash separates, so a value cannot contain one.
        const size_t end = std::min(text.find('/', start), text.size());
        const std::string part = text.substr(start, end - start);
        // The first "=" splits the part, so a value may hold more of them: "O=a=b" is the
        // attribute O with the value "a=b". An empty name or an empty value is refused.
        const size_t eq = part.find('=');
        if (eq == 0 || eq == std::string::npos || eq + 1 == part.size())
            throw UsageError("--subject: \"" + part + "\" is not NAME=VALUE");
        const std::string name = part.substr(0, eq);
        if (OBJ_txt2nid(name.c_str()) == NID_undef) throw UsageError("--subject: unknown attribute " + name);
        entries.emplace_back(name, part.substr(eq + 1));
        start = end + 1;
    }
    return entries;
}

// The certificates' subject (--subject, else CN=ID@ID, shortened to fit) and validity: a year
// from now, or, with --expired, a year that ended yesterday.
CertTerms certificateTerms(const Args& args, const std::string& id) {
    CertTerms terms = CertTerms::forCommonName(commonNameFor(id), 1);
    const std::string subject = args.value("subject", "");
    // A given subject replaces the CN=ID@ID default as a whole; nothing of the two is merged.
    if (!subject.empty()) terms.subject = parseSubject(subject);
    if (args.flag("expired")) {
        constexpr std::time_t kDay = 24 * 3600;
        terms.notAfter = std::time(nullptr) - kDay;
        // Counted back from the new end, so the period stays 365 days long and the start remains
        // before the end: it runs from 366 days ago to one day ago.
        terms.notBefore = terms.notAfter - 365 * kDay;
    }
    return terms;
}

// A random administrator PIN of 12 digits, for a token made without one.
std::string randomAdminPin() {
    constexpr size_t kDigits = 12;
    std::string pin;
    // Loops on the length reached rather than a fixed number of rounds, since a dropped byte adds
    // no digit.
    while (pin.size() < kDigits) {
        unsigned char byte = 0;
        // Without random bytes the command fails rather than going on with a predictable PIN.
        if (RAND_bytes(&byte, 1) != 1) throw Failure(text::kInternal);
        // Bytes from 250 up are dropped so that every digit is equally likely.
        if (byte < 250) pin += static_cast<char>('0' + byte % 10);
    }
    return pin;
}

// --admin-pin, checked as any PIN being set, else a random one; a PIN the
// tool made is printed, once, as nobody else knows it.
PinRecord adminPinFor(const Args& args) {
    std::string adminPin = args.value("admin-pin", "");
    // An --admin-pin given as an empty text counts as not given, so it too leads to a random PIN.
    const bool made = adminPin.empty();
    if (made) adminPin = randomAdminPin();
    pin::checkNew(adminPin);
    if (made) std::cout << "admin PIN: " << adminPin << "\n";
    // The caller gets only the hash record, so the line printed above is the one place where a
    // made PIN can be read.
    return pin::hash(adminPin);
}

int cmdCreate(const TokenStore& store, const Args& args) {
    args.expectPositional(0);
    Token token;
    token.id = checkedId(args.required("id"));
    const std::string pinText = args.value("pin", "123456");
    // The default is checked like a PIN from the command line.
    pin::checkNew(pinText);
    token.type = args.value("type", "1");
    if (token.type.size() != 1 || token.type[0] < '0' || token.type[0] > '9')
        throw UsageError("--type must be one decimal digit");
    const KeyAlg alg = parseAlg(args.value("alg", "rsa"));
    const bool cert = args.flag("cert");
    // Both flags only shape certificates, so without --cert they would have no effect; they are
    // refused instead of being passed over. --subject is treated alike below.
    for (const char* needsCert : {"double", "expired"})
        if (args.flag(needsCert) && !cert) throw UsageError(std::string("--") + needsCert + " needs --cert");
    if (!args.value("subject", "").empty() && !cert) throw UsageError("--subject needs --cert");
    // Built even without --cert, when it goes unused. Doing it before the lock means a malformed
    // --subject ends the command before anything is made.
    const CertTerms terms = certificateTerms(args, token.id);
    StoreLock lock = store.lock();
    // Checked under the lock, which is held until the token is saved, so that two creates of one
    // id cannot both find it free.
    if (store.exists(token.id)) throw UsageError("token \"" + token.id + "\" exists already");
    if (cert && !store.ca().exists()) throw UsageError("no local CA: run pellix-token init");
    token.pin = pin::hash(pinText);
    // Comes after the checks above, because it may print a PIN: a create refused for a taken id or
    // an absent CA prints none.
    token.adminPin = adminPinFor(args);
    Container container{kContainerName, makeSlot(store, alg, cert ? &terms : nullptr, CertUsage::Signing), {}};
    // Passing the terms without a test is right here, as --double was refused above unless --cert
    // is set.
    if (args.flag("double")) container.enc = makeSlot(store, alg, &terms, CertUsage::Encryption);
    token.containers.push_back(container);
    token.current = kContainerName;
    // The token is complete at this point, keys and certificates included. Saving comes before
    // inserting, so that an inserted id has its token in the store.
    store.save(token);
    if (args.flag("insert")) store.insert(token.id);
    std::cout << "created " << token.id << "\n";
    return 0;
}

// Gives a token of an older store, made without one, its administrator PIN.
int cmdAdminPin(const TokenStore& store, const Args& args) {
    const std::string id = singleId(args);
    StoreLock lock = store.lock();
    requireToken(store, id);
    Token token = store.load(id);
    // An existing administrator PIN is never replaced by this command. The test is made on the
    // token as loaded under the lock.
    if (token.hasAdminPin()) throw UsageError("token \"" + id + "\" has an admin PIN already");
    token.adminPin = adminPinFor(args);
    // The new PIN starts with its full number of tries, whatever count the token was stored with.
    token.adminTriesLeft = token.adminMaxTries;
    store.save(token);
    return 0;
}

// The lock comes before both tests and is held through the insert, so the state tested is the
// state changed. Inserting twice is a usage error, not a silent success; cmdRemove mirrors this.
int cmdInsert(const TokenStore& store, const Args& args) {
    const std::string id = singleId(args);
    StoreLock lock = store.lock();
    requireToken(store, id);
    if (store.isInserted(id)) throw UsageError("token \"" + id + "\" is inserted already");
    store.insert(id);
    return 0;
}

// Takes the token out but keeps it in the store, where it is listed as "removed" and can be
// inserted again; cmdDelete is the one that erases it.
int cmdRemove(const TokenStore& store, const Args& args) {
    const std::string id = singleId(args);
    StoreLock lock = store.lock();
    requireToken(store, id);
    if (!store.isInserted(id)) throw UsageError("token \"" + id + "\" is not inserted");
    store.remove(id);
    return 0;
}

// Does not ask whether the token is inserted, and does not revoke its certificates: revoke has to
// run first, while the token can still be loaded to find them.
int cmdDelete(const TokenStore& store, const Args& args) {
    const std::string id = singleId(args);
    StoreLock lock = store.lock();
    requireToken(store, id);
    store.erase(id);
    return 0;
}

int cmdRevoke(const TokenStore& store, const Args& args) {
    const std::string id = singleId(args);
    StoreLock lock = store.lock();
    requireToken(store, id);
    const Token token = store.load(id);
    const Container* c = token.currentContainer();
    // A token created without --cert has a key but an empty certDer, and so ends here.
    if (c == nullptr || c->sign.certDer.empty()) throw UsageError("token \"" + id + "\" has no signing certificate");
    // The CA is given the certificate itself, read back from the DER stored in the token. The
    // token is not saved, so it keeps its certificate.
    store.ca().revoke(Certificate::fromDer(c->sign.certDer));
    return 0;
}

// The floor of a benchmark signs with the very key the token holds.
int cmdSigningKey(const TokenStore& store, const Args& args) {
    const std::string id = singleId(args);
    // This command only reads, so it takes no store lock.
    requireToken(store, id);
    const Token token = store.load(id);
    const Container* c = token.currentContainer();
    if (c == nullptr || c->sign.keyPem.empty()) throw UsageError("token \"" + id + "\" has no signing key");
    // Written as stored, with no label or other text around it, so that the output can be used
    // directly as a PEM file.
    std::cout << c->sign.keyPem;
    return 0;
}

// A damaged token file is named and passed over; the others are listed.
int cmdList(const TokenStore& store, const Args& args) {
    args.expectPositional(0);
    int status = 0;
    for (const std::string& id : store.allIds()) {
        Token t;
        try {
            t = store.load(id);
        } catch (const std::exception& e) {
            std::cerr << "pellix-token: cannot read " << store.tokenPath(id) << ": " << e.what() << "\n";
            // Remembered to the end: the listing goes on, but the command's exit status is 1 if
            // even one token could not be read.
            status = 1;
            continue;
        }
        std::cout << id << (store.isInserted(id) ? " inserted" : " removed") << " type=" << t.type
                  << " tries=" << t.triesLeft << "/" << t.maxTries << (t.locked() ? " locked" : " unlocked") << "\n";
    }
    return status;
}

std::string checkedSealName(const std::string& name) {
    if (!Seal::validName(name)) throw UsageError("invalid seal name");
    return name;
}

// Expiry text, and a damaged image for trying how readers cope with a
// seal that no longer reads back.
void applySealExtras(Seal& seal, const Args& args) {
    seal.expiredTime = args.value("expires", "");
    // Inverts the first byte, which breaks the file signature: 0x89 of a PNG becomes 0x76, 0xFF of
    // a JPEG becomes 0x00. It must run after cmdSeal's isImage test, which would otherwise refuse
    // the image.
    if (args.flag("damaged")) seal.image[0] = static_cast<char>(seal.image[0] ^ 0xFF);
}

// Builds and checks the whole seal before taking the lock, so that the files are not read while
// other commands wait. Only the load, change and save of the token run under it.
int cmdSeal(const TokenStore& store, const Args& args) {
    const std::string id = singleId(args);
    Seal seal;
    seal.name = checkedSealName(args.required("name"));
    const std::string file = args.required("image");
    const auto image = files::read(file);
    if (!image) throw UsageError("cannot read " + file);
    if (!Seal::isImage(*image)) throw UsageError(file + " is neither PNG nor JPEG");
    seal.image = *image;
    // Without the option, the seal's own initial width is kept; a given one must lie within 1 to
    // 1000. The height works the same way.
    seal.width = args.number("width", seal.width, 1, 1000);
    seal.height = args.number("height", seal.height, 1, 1000);
    // A seal structure file makes it a structured seal rather than a bare image.
    const std::string infoFile = args.value("info", "");
    if (!infoFile.empty()) {
        const auto info = files::read(infoFile);
        // An empty structure file is refused like an unreadable one, so that a seal of type 1 has
        // structure data.
        if (!info || info->empty()) throw UsageError("cannot read " + infoFile);
        seal.type = 1;
        seal.sealInfo = base64::encode(*info);
    }
    applySealExtras(seal, args);
    StoreLock lock = store.lock();
    requireToken(store, id);
    Token token = store.load(id);
    token.putSeal(seal);
    store.save(token);
    return 0;
}

// Control characters of a request's texts are shown as "?", so that one
// order stays one line.
std::string printable(std::string text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xE4 would be negative and count
    // as below 0x20. With it, bytes from 0x80 up pass unchanged and names outside ASCII stay
    // readable.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// The stamp is a decimal count of nanoseconds since the Unix epoch, cut to whole seconds:
// "5999999999" becomes 5 and prints as 1970-01-01T00:00:05Z. A stamp that does not begin with a
// number makes stoll throw, which ends the listing.
std::string utcTime(const std::string& stamp) {
    constexpr long long kNanos = 1000000000LL;
    const std::time_t seconds = static_cast<std::time_t>(std::stoll(stamp) / kNanos);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The pending certificate orders, oldest first, of one token or of all.
int cmdOrders(const TokenStore& store, const Args& args) {
    if (args.positional().size() > 1) args.expectPositional(1);
    // Empty stands for all tokens. The id is checked for form but not looked up, so one without
    // orders, or without a token, prints nothing and still succeeds.
    const std::string only = args.positional().empty() ? "" : checkedId(args.positional()[0]);
    for (const Order& o : store.orders().all()) {
        if (!only.empty() && o.tokenId != only) continue;
        std::cout << o.tokenId << " " << kindName(o.kind) << " order=\"" << printable(o.orderId) << "\"";
        // Only orders of this kind show a certificate id.
        if (o.kind == OrderKind::Gateway) std::cout << " certId=\"" << printable(o.orderCertId) << "\"";
        std::cout << " alg=" << o.alg << " container=" << o.container << " holder=\"" << printable(o.holder) << "\""
                  << (o.stampPng.empty() ? "" : " seal") << " requested=" << utcTime(o.created) << "\n";
    }
    return 0;
}

// What run() needs to start a command: the function, then the names of options that take a value
// and of those that stand alone. Both sets go to Args for reading the command's words.
struct Command {
    std::function<int(const TokenStore&, const Args&)> run;
    std::set<std::string> valueOptions;
    std::set<std::string> flags;
};

const std::map<std::string, Command>& commands() {
    // Built once, at the first call, and kept until the process ends, so the reference run() holds
    // to an entry stays valid while the command runs.
    static const std::map<std::string, Command> table = {
        {"init", {pellix::tool::cmdInit, {}, {}}},
        {"create",
         {cmdCreate, {"id", "pin", "admin-pin", "type", "alg", "subject"}, {"cert", "double", "insert", "expired"}}},
        {"admin-pin", {cmdAdminPin, {"admin-pin"}, {}}},
        {"insert", {cmdInsert, {}, {}}},
        {"remove", {cmdRemove, {}, {}}},
        {"delete", {cmdDelete, {}, {}}},
        {"revoke", {cmdRevoke, {}, {}}},
        {"list", {cmdList, {}, {}}},
        {"seal", {cmdSeal, {"name", "image", "width", "height", "info", "expires"}, {"damaged"}}},
        {"issue", {pellix::tool::cmdIssue, {"csr", "years"}, {"enc"}}},
        {"orders", {cmdOrders, {}, {}}},
        {"signing-key", {cmdSigningKey, {}, {}}},
    };
    return table;
}

int run(std::vector<std::string> words) {
    std::string storeDir = TokenStore::defaultDir();
    // Takes --store out wherever it stands, before or after the command, so that the command's own
    // options need not list it: "list --store DIR" becomes "list". The search ends at the first
    // one found.
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--store") continue;
        if (i + 1 >= words.size() || words[i + 1].empty()) throw UsageError("--store needs a folder");
        storeDir = words[i + 1];
        words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
        break;
    }
    // Tested after --store is taken out, so that a line holding nothing else is reported here and
    // words[0] below exists.
    if (words.empty()) throw UsageError("no command");
    if (words[0] == "--help" || words[0] == "-h") {
        std::cout << kUsage;
        return 0;
    }
    const auto it = commands().find(words[0]);
    if (it == commands().end()) throw UsageError("unknown command " + words[0]);
    const Command& cmd = it->second;
    // The command word itself is left out, so positional words are counted from the one after it.
    const Args args(std::vector<std::string>(words.begin() + 1, words.end()), cmd.valueOptions, cmd.flags);
    return cmd.run(TokenStore(storeDir), args);
}

}  // namespace

// Turns every outcome into an exit status: 2 with the usage text for a wrong command line, 1 for
// other exceptions, else what the command returned. Handlers are tried in order, so the general
// one has to stay last.
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "pellix-token: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const Failure& e) {
        std::cerr << "pellix-token: failed: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "pellix-token: error: " << e.what() << "\n";
        return 1;
    }
}
