/*
 * Runs the token tool as a separate process and checks its work from this one, by loading the same
 * store through TokenStore and by looking at exit statuses and printed text. The tests cover the
 * life of a token, certificates, seals, refused input, and what is left after a write that was cut
 * short or a disk that filled up. Many need init first, since certificates come from the store's
 * own CA; makeToken runs it, while tests that call create directly do so only when they need a
 * certificate.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Pellix.h"
#include "crypto/Certificate.h"
#include "store/TokenStore.h"
#include "support/SmallDisk.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

class ToolTest : public StoreFixture {};

TEST_F(ToolTest, CreateInsertRemoveDeleteShowInTheStore) {
    // No init has run: a token without a certificate needs no CA, and create makes the store
    // folder itself.
    mustTool({"create", "--id", "A1", "--pin", "654321", "--type", "2"});
    const TokenStore store(storeDir());
    const Token t = store.load("A1");
    EXPECT_EQ(t.type, "2");
    EXPECT_TRUE(pin::matches(t.pin, "654321"));
    EXPECT_EQ(t.triesLeft, 6);
    ASSERT_EQ(t.containers.size(), 1u);
    EXPECT_FALSE(t.containers[0].sign.keyPem.empty());
    EXPECT_TRUE(t.containers[0].sign.certDer.empty());
    // Creating and inserting are separate steps unless create is given --insert.
    EXPECT_FALSE(store.isInserted("A1"));
    mustTool({"insert", "A1"});
    EXPECT_TRUE(store.isInserted("A1"));
    mustTool({"remove", "A1"});
    EXPECT_FALSE(store.isInserted("A1"));
    mustTool({"delete", "A1"});
    EXPECT_FALSE(store.exists("A1"));
    struct stat st = {};
    ASSERT_EQ(stat(storeDir().c_str(), &st), 0);
    // The store holds private keys, so only its owner may enter it. The mask drops the file type
    // bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ToolTest, DoubleCertificateTokenHasBothPairsIssuedByTheLocalCa) {
    makeToken("D1", "sm2", {"--double"});
    const TokenStore store(storeDir());
    const Token token = store.load("D1");
    const Container& c = token.containers.at(0);
    // One SM2 root signs both the signing and the encryption certificate.
    const Certificate root = store.ca().root(KeyAlg::Sm2);
    EXPECT_TRUE(Certificate::fromDer(c.sign.certDer).signedBy(root));
    EXPECT_TRUE(Certificate::fromDer(c.enc.certDer).signedBy(root));
    EvpPkeyPtr encKey = key::fromPem(c.enc.keyPem);
    // The stored encryption key has to be the one its certificate names; a mix-up of the two pairs
    // would pass the issuer checks above.
    EXPECT_TRUE(Certificate::fromDer(c.enc.certDer).matchesKey(encKey.get()));
}

TEST_F(ToolTest, SigningKeyIsTheKeyOfTheTokensCertificate) {
    for (const std::string alg : {"rsa", "sm2"}) {
        SCOPED_TRACE(alg);
        const std::string id = "K" + alg;
        makeToken(id, alg, {});
        const Token token = TokenStore(storeDir()).load(id);
        // The tool prints the key as PEM on standard output, so any other text printed there could
        // end up in what a caller parses.
        const EvpPkeyPtr exported = key::fromPem(toolOutput({"signing-key", id}));
        ASSERT_TRUE(exported);
        EXPECT_TRUE(Certificate::fromDer(token.currentContainer()->sign.certDer).matchesKey(exported.get()));
    }
    EXPECT_NE(tool({"signing-key", "NOSUCH"}), 0);
}

TEST_F(ToolTest, SealIsStoredWithItsSize) {
    mustTool({"create", "--id", "S1"});
    writeSealImage(path("seal.png"));
    mustTool({"seal", "S1", "--name", "公章", "--image", path("seal.png"), "--width", "42", "--height", "30"});
    const Token t = TokenStore(storeDir()).load("S1");
    ASSERT_EQ(t.seals.size(), 1u);
    EXPECT_EQ(t.seals[0].name, "公章");
    EXPECT_EQ(t.seals[0].width, 42);
    EXPECT_EQ(t.seals[0].height, 30);
    EXPECT_EQ(t.seals[0].type, 0);
}

TEST_F(ToolTest, HelpPrintsTheUsageAndSucceeds) {
    for (const std::string option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        // rfind from position 0 can match only at the very start, so this asks whether the output
        // begins with the usage line.
        EXPECT_EQ(toolOutput({option}).rfind("usage: pellix-token", 0), 0u);
    }
    // Status 2 is how the tool reports a command line it does not accept.
    EXPECT_EQ(tool({"no-such-command"}), 2);
}

TEST_F(ToolTest, BadInputFailsAndWritesNothing) {
    mustTool({"create", "--id", "OK1"});
    writeSealImage(path("seal.png"));
    std::ofstream(path("text.txt")) << "not an image";
    const TokenStore store(storeDir());
    // The token's full JSON is kept to show afterwards that none of the refused commands changed
    // it.
    const std::string before = store.load("OK1").toJson();
    // The rows rely on the state set up above: OK1 exists, is not inserted, and the store has no
    // CA. Ids and seal names with a slash or ".." matter most, because a token's id becomes a file
    // name in the store.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"create"},
        {"create", "--id", ""},
        {"create", "--id", "../x"},
        {"create", "--id", "a/b"},
        {"create", "--id", ".."},
        {"create", "--id", "N1", "--alg", "dsa"},
        {"create", "--id", "N1", "--pin", "123"},
        {"create", "--id", "N1", "--type", "12"},
        {"create", "--id", "N1", "--double"},
        {"create", "--id", "N1", "--cert"},  // no CA yet
        {"create", "--id", "OK1"},           // exists
        {"create", "--id", "N1", "--bogus"},
        {"insert", "NOPE"},
        {"remove", "OK1"},  // not inserted
        {"delete", "../OK1"},
        {"seal", "OK1", "--name", "x", "--image", path("text.txt")},
        {"seal", "OK1", "--name", "x", "--image", path("missing.png")},
        {"seal", "OK1", "--name", "a/b", "--image", path("seal.png")},
        {"seal", "OK1", "--name", "", "--image", path("seal.png")},
        {"seal", "OK1", "--name", "x", "--image", path("seal.png"), "--width", "0"},
        {"seal", "OK1", "--name", "x"},
    };
    for (const auto& args : bad) EXPECT_NE(tool(args), 0) << ::testing::PrintToString(args);
    // N1 is used by many rows, so a row that failed but still left a token behind would show here.
    EXPECT_EQ(store.allIds(), std::vector<std::string>{"OK1"});
    EXPECT_EQ(store.load("OK1").toJson(), before);
}

TEST_F(ToolTest, MalformedSubjectOrCertificateOptionsWithoutCertificateAreRefused) {
    // With the CA in place, a refusal in the loop is due to the subject and not to a missing root.
    mustTool({"init"});
    const std::vector<std::vector<std::string>> bad = {
        {"--subject", "C=CN/CN=x"}, {"--subject", "/"},      {"--subject", "/CN"},           {"--subject", "/CN="},
        {"--subject", "/=x"},       {"--subject", "/CN=x/"}, {"--subject", "/NOSUCHATTR=x"},
    };
    for (const auto& extra : bad) {
        std::vector<std::string> args{"create", "--id", "N1", "--cert"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(tool(args), 2) << ::testing::PrintToString(args);
    }
    // Both options describe a certificate, so without --cert they are refused and not silently
    // dropped.
    EXPECT_EQ(tool({"create", "--id", "N1", "--expired"}), 2);
    EXPECT_EQ(tool({"create", "--id", "N1", "--subject", "/CN=x"}), 2);
    EXPECT_TRUE(TokenStore(storeDir()).allIds().empty());
}

TEST_F(ToolTest, SealThatDoesNotFitIsRefused) {
    mustTool({"create", "--id", "F1"});
    // The file starts with a proper PNG signature and is 1,126,408 bytes long, a little over one
    // mebibyte, so it is refused for its size and not for its kind.
    std::ofstream(path("big.png"), std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(1100 * 1024, 'x');
    EXPECT_NE(tool({"seal", "F1", "--name", "big", "--image", path("big.png")}), 0);
    EXPECT_TRUE(TokenStore(storeDir()).load("F1").seals.empty());
}

// What a process killed between writing and renaming leaves behind: a
// token's temporary copy holds its private key.
TEST_F(ToolTest, LeftoversOfAnInterruptedWriteAreIgnoredThenRemovedUnderTheLock) {
    makeToken("T1");
    // One leftover for each kind of folder: tokens, inserted markers and a CA root. The names
    // start with ".tmp-", which sets them apart from real entries.
    const std::vector<std::string> leftovers{"store/tokens/.tmp-abc123", "store/inserted/.tmp-def456",
                                             "store/ca/rsa/.tmp-ghi789"};
    const auto leave = [&] {
        for (const std::string& file : leftovers) std::ofstream(path(file)) << "{half";
    };
    const auto remaining = [&] {
        std::vector<std::string> found;
        for (const std::string& file : leftovers)
            if (std::filesystem::exists(path(file))) found.push_back(file);
        return found;
    };
    leave();
    const TokenStore store(storeDir());
    // The half-written files must be neither listed as tokens nor parsed, as "{half" is not valid
    // JSON.
    EXPECT_EQ(store.allIds(), std::vector<std::string>{"T1"});
    ASSERT_EQ(store.inserted().size(), 1u);
    EXPECT_EQ(store.inserted()[0].id, "T1");
    EXPECT_EQ(toolOutput({"list"}), "T1 inserted type=1 tries=6/6 unlocked\n");
    EXPECT_EQ(remaining(), leftovers);  // listing takes no lock

    // Removing one token changes only its marker, yet the leftovers in all three folders must go,
    // so the cleaning covers the whole store.
    mustTool({"remove", "T1"});
    EXPECT_EQ(remaining(), std::vector<std::string>{});
    leave();
    mustTool({"insert", "T1"});
    // A wrong PIN is written to the token as a try used up, which takes the count from six to the
    // five returned here.
    EXPECT_EQ(ZKDVerifyPin("000000", "T1"), 5);  // the library's writes clean up too
    EXPECT_EQ(remaining(), std::vector<std::string>{});
}

// A first init that runs out of room, before it begins or after the RSA
// root and before the SM2 one, leaves no store rather than one that lacks
// a CA, and nothing beside it; once there is room again the next init makes
// it whole, and tokens of both algorithms get their certificates.
TEST_F(ToolTest, InitThatRunsOutOfRoomLeavesNoStoreAndTheNextInitMakesItWhole) {
    const std::string disk = path("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    const SmallDisk small(disk);
    // Without the right to mount there is no full disk to test on, so the test is skipped and not
    // failed.
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const auto toolOnDisk = [&](std::vector<std::string> args) {
        // The store is a subfolder of the disk, so the test can also see anything that init leaves
        // beside it.
        args.insert(args.begin(), {PELLIX_TOKEN_TOOL, "--store", disk + "/pellix"});
        return runProgram(args);
    };
    // A root's key, certificate and CRL take a page each.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // No room stops init at the start. Four pages hold the three files of the first root with one
    // page over, too little for the three files of the second, so init stops between the two.
    for (const size_t room : {size_t{0}, 4 * page}) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(small.fill(room));
        EXPECT_EQ(toolOnDisk({"init"}), 1);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(disk)) left.push_back(entry.path().string());
        // The filler alone may remain: neither a partial store nor a temporary folder. Removing it
        // next gives the following round an empty disk.
        EXPECT_EQ(left, std::vector<std::string>{disk + "/filler"});
        ASSERT_TRUE(small.makeRoom());
    }
    ASSERT_EQ(toolOnDisk({"init"}), 0);
    for (const std::string alg : {"rsa", "sm2"})
        EXPECT_EQ(toolOnDisk({"create", "--id", "T" + alg, "--alg", alg, "--cert"}), 0) << alg;
}

TEST_F(ToolTest, ListNamesADamagedTokenFileAndListsTheOthers) {
    makeToken("T1");
    mustTool({"create", "--id", "T3"});
    // The JSON breaks off after its first key. The name T2 falls between T1 and T3, so the listing
    // has to get past the damaged file to reach T3.
    std::ofstream(path("store/tokens/T2.token")) << "{\"format\":";
    const std::vector<std::string> argv{PELLIX_TOKEN_TOOL, "--store", storeDir(), "list"};
    // The exit status reports the damage even though the other tokens are listed, and the two
    // output streams are kept apart to check each.
    EXPECT_EQ(runProgram(argv, path("out.txt"), path("err.txt")), 1);
    const auto text = [&](const std::string& file) {
        std::ifstream in(path(file));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text("out.txt"), "T1 inserted type=1 tries=6/6 unlocked\nT3 removed type=1 tries=6/6 unlocked\n");
    EXPECT_NE(text("err.txt").find(path("store/tokens/T2.token")), std::string::npos) << text("err.txt");
}

TEST_F(ToolTest, EveryValidIdGetsACertificate) {
    mustTool({"init"});
    // The lengths run from the shortest id to 64 characters. X.509 allows a common name no more
    // than 64, so the longest ids show up any text added to an id that would pass that limit.
    for (size_t length : {1u, 31u, 32u, 62u, 63u, 64u}) {
        const std::string id(length, 'L');
        SCOPED_TRACE(length);
        // ASSERT stops the test here, as loading a token that was never made would only hide the
        // real failure.
        ASSERT_EQ(tool({"create", "--id", id, "--cert"}), 0);
        const Token t = TokenStore(storeDir()).load(id);
        const Certificate cert = Certificate::fromDer(t.containers.at(0).sign.certDer);
        EXPECT_TRUE(cert.signedBy(TokenStore(storeDir()).ca().root(KeyAlg::Rsa)));
        mustTool({"delete", id});
    }
}

TEST_F(ToolTest, InsertedMarkerWithoutTokenFileIsNotAToken) {
    makeToken("T1");
    // A marker alone is not enough: a token counts as inserted only when its file exists too. T1
    // is there to show that the stray marker does not disturb a real token.
    std::ofstream(path("store/inserted/GHOST")) << "1";
    EXPECT_EQ(TokenStore(storeDir()).inserted().size(), 1u);
}
