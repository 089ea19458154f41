/*
 * Checks the conversions between values and the text kept in store files: passwords to hexadecimal
 * digits and back, and integers and Booleans read with a fallback. Most tests run a table of
 * inputs through the functions and name the failing input. The password tests mainly encode first
 * and then decode, so they pin the round trip and the digit layout, not the digits themselves. The
 * Boolean test runs the lenient and the strict reader on the same texts, which must agree on what
 * is valid.
 */
#include "model/StoreValues.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

TEST(Password, EncodesEveryByteAsTwoUpperCaseDigitsAndDecodesBack) {
    // A password CP932 holds is scrambled as its CP932 bytes, as old files hold it: two digits a
    // byte. Every character of any other comes back too.
    const struct {
        std::string password;
        // Bytes before they become digits. Two katakana take 2 CP932 bytes each, giving 4. Text
        // CP932 cannot hold takes 3 extra bytes plus its UTF-8 length: "pässwörd" is 3 + 10 = 13
        // bytes, so 26 digits.
        size_t bytes;
    } cases[] = {
        {"", 0}, {"a", 1}, {"secret", 6}, {"パス", 4}, {"pässwörd", 3 + 8 + 2}, {"鍵😀", 3 + 7},
    };
    for (const auto& c : cases) {
        const std::string encoded = EncodePassword(c.password);
        EXPECT_EQ(encoded.size(), 2 * c.bytes) << c.password;
        EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEF"), std::string::npos) << encoded;
        EXPECT_EQ(DecodePassword(encoded), c.password);
    }
    // Every CP932 byte of a password stored by an older version reads as its character.
    std::string all;
    // Covers 0x20 to 0x7E, 95 characters, which also makes this the longest password tried here.
    for (int b = 0x20; b < 0x7F; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(DecodePassword(EncodePassword(all)), all);
}

TEST(Password, OffsetDependsOnPositionOnly) {
    // The same byte at different positions gives different digits, at the same position the same.
    const std::string aa = EncodePassword("aa");
    EXPECT_NE(aa.substr(0, 2), aa.substr(2, 2));
    // Only the second byte differs, so the first two digits must not change.
    EXPECT_EQ(EncodePassword("ab").substr(0, 2), EncodePassword("ac").substr(0, 2));
}

TEST(Password, DecodingAcceptsLowerCaseAndDropsAnOddLastDigit) {
    const std::string encoded = EncodePassword("pw");
    std::string lower = encoded;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DecodePassword(lower), "pw");
    // Four digits plus one make two full pairs and a leftover, which is ignored; a lone "F" has no
    // full pair and gives an empty password.
    EXPECT_EQ(DecodePassword(encoded + "7"), "pw");
    EXPECT_EQ(DecodePassword("F"), "");
}

TEST(Password, BadPairIsAConversionErrorQuotingIt) {
    // Two good pairs come first, so the error must quote the failing pair alone. "1 ", "0x" and
    // "+1" look like parts of numbers, but both characters must be hexadecimal digits.
    for (const char* bad : {"G1", "1 ", "0x", "+1"}) {
        try {
            DecodePassword(EncodePassword("ab") + bad);
            FAIL() << bad;
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos)
                << e.what();
        }
    }
}

TEST(SafeStrToInt, ReadsDecimalAndHexOrGivesTheDefault) {
    // Hexadecimal may fill all 32 bits, so $FFFFFFFF wraps to -1, while decimal 2147483648 is out
    // of range and gives the default. Leading blanks are skipped, trailing ones are not accepted.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"0", 0},
        {"21", 21},
        {"  42", 42},
        {"+7", 7},
        {"-15", -15},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$1F", 31},
        {"0x1f", 31},
        {"0XFF", 255},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        // Not integers: the default.
        {"", 99},
        {" ", 99},
        {"+", 99},
        {"12a", 99},
        {"12 ", 99},
        {"1.5", 99},
        {"2147483648", 99},
        {"-2147483649", 99},
        {"99999999999999999999", 99},
        {"$", 99},
        {"0x", 99},
        {"$1FFFFFFFF", 99},
        {"$G", 99},
        {"- 1", 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeStrToInt(c.text, 99), c.expected) << "'" << c.text << "'";
}

TEST(SafeStrToBool, NumbersAndWordsAndTheDefault) {
    const struct {
        const char* text;
        int expected; // 1 true, 0 false, -1 not a Boolean text
    } cases[] = {
        {"1", 1},    {"-1", 1},   {"2.5", 1},   {"0.001", 1},  {"1e3", 1},     {" 3 ", 1},
        {"True", 1}, {"true", 1}, {"TRUE", 1},  {"tRuE", 1},   {"0", 0},       {"0.0", 0},
        {"-0", 0},   {"0e5", 0},  {"False", 0}, {"false", 0},  {"FALSE", 0},   {"", -1},
        {" ", -1},   {"yes", -1}, {"on", -1},   {"True ", -1}, {" False", -1}, {"1e", -1},
        {".", -1},   {"$1", -1},  {"0x1", -1},  {"T", -1},     {"1,5", -1},    {"--1", -1},
    };
    for (const auto& c : cases) {
        if (c.expected < 0) {
            // Trying both defaults proves that the result is the default and not a fixed answer.
            EXPECT_TRUE(SafeStrToBool(c.text, true)) << "'" << c.text << "'";
            EXPECT_FALSE(SafeStrToBool(c.text, false)) << "'" << c.text << "'";
            try {
                StrToBoolStrict(c.text);
                ADD_FAILURE() << "'" << c.text << "' was accepted";
            } catch (const EConvertError& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("'") + c.text + "' は正しい真偽値ではありません");
            }
        } else {
            // The default passed is the opposite of the expected result, so falling back to it
            // cannot pass.
            EXPECT_EQ(SafeStrToBool(c.text, c.expected == 0), c.expected == 1) << c.text;
            EXPECT_EQ(StrToBoolStrict(c.text), c.expected == 1) << c.text;
        }
    }
}
