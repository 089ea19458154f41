/*
 * Checks how UTF-8 is decoded, encoded, validated and repaired, and that system error texts arrive
 * as UTF-8. A table drives the decoder and the validator over the same bytes, so the two must
 * agree on what is well formed. The other tests build text from code points, repair broken input
 * and switch the process locale.
 */
#include "platform/Errors.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

TEST(Utf8, DecodesWellFormedSequencesAndReplacesTheRest) {
    struct Case {
        std::string bytes;
        char32_t code;
        // Bytes consumed from the start; for malformed input, those that one U+FFFD stands for.
        size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"a", U'a', 1, true},
        {"\u00E9", 0xE9, 2, true},
        {"\u3042", 0x3042, 3, true},
        {"\U0001F600", 0x1F600, 4, true},
        {"\U0010FFFF", 0x10FFFF, 4, true},
        {"\x80", 0xFFFD, 1, false},             // a continuation byte alone
        {"\xC0\xAF", 0xFFFD, 1, false},         // overlong
        {"\xE0\x80\x80", 0xFFFD, 1, false},     // overlong
        {"\xED\xA0\x80", 0xFFFD, 1, false},     // a surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false}, // beyond U+10FFFF
        {"\xE3\x81", 0xFFFD, 2, false},         // cut short: the valid beginning goes as one
        {"\xE3\x81"
         "a",
         0xFFFD, 2, false}, // and the next character is kept
        {"\xF0\x9F\x98", 0xFFFD, 3, false},
        {"\xFF", 0xFFFD, 1, false},
    };
    for (const Case& c : cases) {
        const TUtf8Char d = DecodeUtf8(c.bytes, 0);
        EXPECT_EQ(d.code, c.code) << c.bytes;
        EXPECT_EQ(d.length, c.length) << c.bytes;
        EXPECT_EQ(d.valid, c.valid) << c.bytes;
        // The digits are not continuation bytes, so a sequence cut short stays invalid with text
        // after it.
        EXPECT_EQ(IsValidUtf8(c.bytes + "0123456789"), c.valid) << c.bytes;
    }
}

TEST(Utf8, EncodesAndRepairs) {
    std::string out;
    for (char32_t c : {U'a', char32_t{0xE9}, char32_t{0x3042}, char32_t{0x1F600}})
        AppendUtf8(out, c);
    EXPECT_EQ(out, "a\u00E9\u3042\U0001F600");
    EXPECT_EQ(ValidUtf8(out), out);
    // The literal is split because c is a hex digit and would extend \x81. E3 81 becomes one
    // U+FFFD, c survives, and FF becomes another.
    EXPECT_EQ(ValidUtf8("ab\xE3\x81"
                        "c\xFF"),
              "ab\uFFFDc\uFFFD");
    EXPECT_EQ(Utf8Length(0x7F), 1u);
    EXPECT_EQ(Utf8Length(0x20BB7), 4u);
}

// The system's words reach the user as the characters they are, whatever the locale's set.
TEST(Utf8, SystemMessagesAreUtf8) {
    const std::string text = ErrnoText(EACCES);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(IsValidUtf8(text));
    // Null when this locale is not installed; the Japanese wording is then not checked.
    if (std::setlocale(LC_ALL, "ja_JP.UTF-8")) {
        EXPECT_EQ(ErrnoText(EACCES), "許可がありません");
        // The locale is process-wide, so it is put back for what runs next.
        std::setlocale(LC_ALL, "C");
    }
    EXPECT_EQ(LocaleTextToUtf8("Permission denied"), "Permission denied");
}
