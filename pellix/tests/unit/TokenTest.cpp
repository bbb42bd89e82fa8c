/*
 * Saves a token to JSON, loads it back and checks that nothing was lost, then checks which files
 * are refused and how the try count and type decide on locking and the PIN. Binary fields include
 * NUL and non-text bytes, which JSON cannot hold as they are.
 */
#include <gtest/gtest.h>

#include "common/Failure.h"
#include "store/Token.h"

using namespace pellix;

TEST(Token, JsonRoundTripKeepsEveryFieldAndBinaryData) {
    Token t;
    t.id = "T1";
    t.type = "2";
    t.pin = PinRecord{std::string("\x00\x01salt", 6), std::string(32, '\xee'), 1000};
    t.triesLeft = 3;
    t.maxTries = 6;
    t.capacity = 5000;
    t.current = "b";
    t.containers.push_back(Container{"a", KeySlot{"PEM-A", std::string("\x30\x00\xff", 3)}, {}});
    t.containers.push_back(Container{"b", KeySlot{"PEM-B", "cert"}, KeySlot{"PEM-E", "enc"}});
    t.seals.push_back(Seal{"公章", 1, "info", std::string("\x89PNG\0\1", 6), 42, 30, "2030"});

    const Token r = Token::fromJson(t.toJson());
    EXPECT_EQ(r.toJson(), t.toJson());
    // Equal JSON would not reveal a field that toJson leaves out, so some are compared directly.
    EXPECT_EQ(r.pin.salt, t.pin.salt);
    EXPECT_EQ(r.containers[0].sign.certDer, t.containers[0].sign.certDer);
    EXPECT_EQ(r.seals[0].image, t.seals[0].image);
    EXPECT_EQ(r.seals[0].name, "公章");
    EXPECT_EQ(r.currentContainer()->name, "b");
    // Containers give 25 bytes of keys and certificates and the seal 10, in all 35; names and the
    // PIN record do not count.
    EXPECT_EQ(r.usedBytes(), long(5 + 3 + 5 + 4 + 5 + 3 + 6 + 4));
}

TEST(Token, RefusesBrokenOrForeignFiles) {
    EXPECT_THROW(Token::fromJson("{"), Failure);
    EXPECT_THROW(Token::fromJson("{\"format\":2}"), Failure);
    EXPECT_THROW(Token::fromJson("[]"), Failure);
}

TEST(Token, LockedAtZeroTriesAndTypeThreeNeedsNoPin) {
    Token t;
    EXPECT_FALSE(t.locked());
    t.triesLeft = 0;
    EXPECT_TRUE(t.locked());
    EXPECT_TRUE(t.needsPin());
    t.type = "3";
    EXPECT_FALSE(t.needsPin());
}
