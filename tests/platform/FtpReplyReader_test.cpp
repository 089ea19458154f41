/*
 * Feeds raw FTP reply bytes to the reader and checks which replies come out, with their codes,
 * their lines and the bytes left over. The reader works in two steps: Feed adds bytes, and Next
 * hands out one complete reply or nothing until more has arrived. One table of wire texts is run
 * twice, fed whole and byte by byte, so the result can't depend on how the network cuts the
 * stream. The remaining tests sit at the limits for line length, line count and total bytes, where
 * Next throws and the reader stays failed until Reset.
 */
#include "platform/FtpReplyReader.h"

#include <gtest/gtest.h>

namespace {

struct ReplyCase {
    const char* name;
    std::string wire;
    std::vector<int> codes;    // one per complete reply
    std::vector<size_t> lines; // line count of each reply
    std::string lastLine;      // of the last reply
    size_t pending;            // bytes left over after the last reply
};

// Next is called until it returns nothing, so an incomplete reply at the end stays in the reader,
// where Pending can count it.
std::vector<TFtpReply> ReadAll(TFtpReplyReader& reader) {
    std::vector<TFtpReply> replies;
    while (auto reply = reader.Next())
        replies.push_back(std::move(*reply));
    return replies;
}

// A multi-line reply ends at its own code followed by a blank or the line end, so "2201 not the
// end" and "212 b" inside a 211 reply both continue it. A line too short to hold a code and a
// separator, such as "xy", ends it as well, and the code then comes from that line and is 0. In
// "150 go\r\n226 do" the six bytes of "226 do" stay pending.
const std::vector<ReplyCase>& Cases() {
    static const std::vector<ReplyCase> cases = {
        {"single line", "220 ready\r\n", {220}, {1}, "220 ready", 0},
        {"line feed alone ends a line", "250 ok\n", {250}, {1}, "250 ok", 0},
        {"two replies in one read", "150 go\r\n226 done\r\n", {150, 226}, {1, 1}, "226 done", 0},
        {"multi-line ended by code and blank",
         "220-Welcome\r\n  to here\r\n220-still going\r\n2201 not the end\r\n220 ready\r\n",
         {220},
         {5},
         "220 ready",
         0},
        {"multi-line ended by a short line", "230-hello\r\nxy\r\n", {0}, {2}, "xy", 0},
        {"multi-line ended by the bare code", "230-hello\r\n230\r\n", {230}, {2}, "230", 0},
        {"another code does not end it", "211-a\r\n212 b\r\n211 c\r\n", {211}, {3}, "211 c", 0},
        {"code taken from the last line", "220-a\r\n22x\r\n", {0}, {2}, "22x", 0},
        {"not a reply at all", "hello\r\n", {0}, {1}, "hello", 0},
        {"empty line", "\r\n", {0}, {1}, "", 0},
        {"incomplete reply stays pending", "150 go\r\n226 do", {150}, {1}, "150 go", 6},
        {"incomplete multi-line stays pending", "220-a\r\n220-b\r\n", {}, {}, "", 0},
    };
    return cases;
}

void Check(const ReplyCase& c, TFtpReplyReader& reader) {
    SCOPED_TRACE(c.name);
    const std::vector<TFtpReply> replies = ReadAll(reader);
    // ASSERT, because the loop below indexes the expected values by the replies received.
    ASSERT_EQ(replies.size(), c.codes.size());
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].Code, c.codes[i]);
        EXPECT_EQ(replies[i].Lines.size(), c.lines[i]);
    }
    // Without a complete reply there is no last line to look at, so for such a case the count of
    // replies is the whole check.
    if (!replies.empty()) {
        EXPECT_EQ(replies.back().LastLine(), c.lastLine);
        EXPECT_EQ(reader.Pending(), c.pending);
    }
}

TEST(FtpReplyReader, ReadsRepliesFedWhole) {
    for (const ReplyCase& c : Cases()) {
        TFtpReplyReader reader;
        reader.Feed(c.wire);
        Check(c, reader);
    }
}

TEST(FtpReplyReader, ReadsRepliesFedByteByByte) {
    for (const ReplyCase& c : Cases()) {
        TFtpReplyReader reader;
        std::vector<TFtpReply> early;
        for (char b : c.wire) {
            // Next is asked after every single byte, including between CR and LF, so a reply must
            // not come out early or be cut in two.
            reader.Feed(std::string_view(&b, 1));
            while (auto reply = reader.Next())
                early.push_back(std::move(*reply));
        }
        SCOPED_TRACE(c.name);
        ASSERT_EQ(early.size(), c.codes.size());
        for (size_t i = 0; i < early.size(); ++i)
            EXPECT_EQ(early[i].Code, c.codes[i]);
    }
}

TEST(FtpReplyReader, ManyContinuationLinesWithinBounds) {
    std::string wire = "220-Welcome\r\n";
    // With the opening and closing lines this makes 4002, close below the limit of 4096 lines.
    for (int i = 0; i < 4000; ++i)
        wire += " line " + std::to_string(i) + "\r\n";
    wire += "220 ready\r\n";
    TFtpReplyReader reader;
    reader.Feed(wire);
    const auto reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 220);
    EXPECT_EQ(reply->Lines.size(), 4002u);
}

TEST(FtpReplyReader, LongestLineAllowedButNoLonger) {
    TFtpReplyReader reader;
    // The 4 is the length of "220 ", so the line is exactly as long as allowed without its line
    // end.
    const std::string longest = "220 " + std::string(TFtpReplyReader::MaxLineLength - 4, 'x');
    reader.Feed(longest + "\r\n");
    const auto reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->LastLine().size(), TFtpReplyReader::MaxLineLength);

    // Without a line end the bound is hit as the bytes arrive, not after they all came.
    TFtpReplyReader endless;
    endless.Feed("220 ");
    EXPECT_FALSE(endless.Next());
    // Together with the four bytes already fed the line is now four bytes too long.
    endless.Feed(std::string(TFtpReplyReader::MaxLineLength, 'x'));
    EXPECT_THROW(endless.Next(), EFtpProtocolError);
    EXPECT_THROW(endless.Next(), EFtpProtocolError); // stays failed

    // One byte more fails whichever line end follows: a LF alone once let such a line through.
    for (const char* lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd);
        TFtpReplyReader tooLong;
        // The extra "y" makes the line one byte longer than the limit, while the same text without
        // it must pass with either line end.
        tooLong.Feed(longest + "y" + lineEnd);
        EXPECT_THROW(tooLong.Next(), EFtpProtocolError);
        TFtpReplyReader longestFits;
        longestFits.Feed(longest + lineEnd);
        ASSERT_TRUE(longestFits.Next());
    }
}

TEST(FtpReplyReader, EndlessMultiLineReplyFails) {
    TFtpReplyReader reader;
    reader.Feed("220-Welcome\r\n");
    bool failed = false;
    // The loop can feed one line more than the limit, besides the opening line, so a reader that
    // counts correctly has to fail before it runs out.
    for (size_t i = 0; i <= TFtpReplyReader::MaxReplyLines && !failed; ++i) {
        reader.Feed("220-more\r\n");
        try {
            EXPECT_FALSE(reader.Next());
        } catch (const EFtpProtocolError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);

    // Reset makes the reader usable again.
    reader.Reset();
    reader.Feed("200 ok\r\n");
    EXPECT_EQ(reader.Next()->Code, 200);
}

TEST(FtpReplyReader, ReplyBytesAreBounded) {
    TFtpReplyReader reader;
    reader.Feed("220-Welcome\r\n");
    // Short enough for the line limit, so that the limit on the whole reply must throw. At 60002
    // bytes with the line end, the 18th line goes past 1048576, long before the 100 rounds are
    // over.
    const std::string line(60000, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i) {
                reader.Feed(line + "\r\n");
                reader.Next();
            }
        },
        EFtpProtocolError);
}

} // namespace
