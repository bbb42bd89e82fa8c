/*
 * Checks PIN hashing and the rules for choosing a new PIN. A hash made from a PIN must match that
 * PIN alone, and a table walks the length limits together with the message expected for each
 * refusal.
 */
#include <gtest/gtest.h>

#include "common/Failure.h"
#include "store/Pin.h"

using namespace pellix;

TEST(Pin, HashMatchesOnlyTheSamePinAndIsSalted) {
    const PinRecord a = pin::hash("123456");
    const PinRecord b = pin::hash("123456");
    EXPECT_TRUE(pin::matches(a, "123456"));
    EXPECT_FALSE(pin::matches(a, "123457"));
    EXPECT_FALSE(pin::matches(a, ""));
    // The same PIN hashed twice must differ, or equal PINs could be spotted by comparing records.
    EXPECT_NE(a.hash, b.hash);
    EXPECT_EQ(a.hash.find("123456"), std::string::npos);
}

TEST(Pin, BrokenRecordNeverMatches) {
    PinRecord r = pin::hash("123456");
    // A zero count must give a plain mismatch, even with the right PIN, and no exception.
    r.iterations = 0;
    EXPECT_FALSE(pin::matches(r, "123456"));
}

struct NewPinCase {
    std::string pin;
    std::string error;  // "" when accepted
};

class NewPinRules : public ::testing::TestWithParam<NewPinCase> {};

TEST_P(NewPinRules, LengthSixToSixteen) {
    if (GetParam().error.empty()) {
        EXPECT_NO_THROW(pin::checkNew(GetParam().pin));
        return;
    }
    try {
        pin::checkNew(GetParam().pin);
        FAIL() << "accepted " << GetParam().pin;
    } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()), GetParam().error);
    }
}

// Both sides of each limit: 5 and 6 digits, 16 and 17. Too short and too long have different
// messages.
INSTANTIATE_TEST_SUITE_P(Table, NewPinRules,
                         ::testing::Values(NewPinCase{"", "密码不能少于六位数"},
                                           NewPinCase{"12345", "密码不能少于六位数"}, NewPinCase{"123456", ""},
                                           NewPinCase{std::string(16, '9'), ""},
                                           NewPinCase{std::string(17, '9'), "PIN长度错误"}));
