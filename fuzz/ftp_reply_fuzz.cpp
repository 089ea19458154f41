// The FTP reply reader fed a server's bytes in pieces of every size. The input is a list of
// pieces, each with a size and now and then a repeat count, so that a short input can also reach
// the bounds of a line and of a reply. Whatever the cut, the replies must be those of the same
// bytes fed whole.
#include "FuzzSupport.h"

#include "platform/FtpReplyReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace corvane_fuzz;

namespace {

// The most bytes one input may stand for; a little more than a reply may hold.
constexpr size_t MaxStreamBytes =
    TFtpReplyReader::MaxReplyBytes + TFtpReplyReader::MaxLineLength + 1024;

bool StartsWithCode(const std::string& line) {
    return line.size() >= 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' &&
           line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
}

// A line that ends the multi-line reply begun by first.
bool EndsMultiLine(const std::string& first, const std::string& line) {
    return line.size() < 4 || (line.compare(0, 3, first, 0, 3) == 0 && line[3] == ' ');
}

void CheckReply(const TFtpReply& reply) {
    FUZZ_CHECK(!reply.Lines.empty());
    FUZZ_CHECK(reply.Lines.size() <= TFtpReplyReader::MaxReplyLines);
    size_t bytes = 0;
    for (const auto& line : reply.Lines) {
        FUZZ_CHECK(line.size() <= TFtpReplyReader::MaxLineLength);
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        bytes += line.size();
    }
    FUZZ_CHECK(bytes <= TFtpReplyReader::MaxReplyBytes);

    const std::string& last = reply.LastLine();
    if (StartsWithCode(last))
        FUZZ_CHECK(reply.Code == (last[0] - '0') * 100 + (last[1] - '0') * 10 + (last[2] - '0'));
    else
        FUZZ_CHECK(reply.Code == 0);

    const std::string& first = reply.Lines.front();
    const bool multiLine = StartsWithCode(first) && first.size() > 3 && first[3] == '-';
    if (!multiLine) {
        FUZZ_CHECK(reply.Lines.size() == 1);
        return;
    }
    FUZZ_CHECK(reply.Lines.size() >= 2);
    for (size_t i = 1; i + 1 < reply.Lines.size(); ++i)
        FUZZ_CHECK(!EndsMultiLine(first, reply.Lines[i]));
    FUZZ_CHECK(EndsMultiLine(first, last));
}

bool SameReply(const TFtpReply& a, const TFtpReply& b) {
    return a.Code == b.Code && a.Lines == b.Lines;
}

// A few more lines than a reply may hold are enough for every bound; more would only make many
// small replies, slowly.
constexpr size_t MaxBlockLines = TFtpReplyReader::MaxReplyLines + 64;

std::string Repeat(const std::string& piece, size_t repeat, size_t room) {
    repeat = std::min(repeat, room / piece.size() + 1);
    const auto lineEnds = static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
    if (lineEnds > 0)
        repeat = std::min(repeat, MaxBlockLines / lineEnds + 1);
    std::string block;
    block.reserve(piece.size() * repeat);
    for (size_t r = 0; r < repeat; ++r)
        block += piece;
    return block;
}

enum class Bound { None, LineBytes, ReplyBytes };

// The piece's bytes over and over until the block is target bytes long (LineBytes) or holds
// target bytes that are not line ends, as a reply counts them (ReplyBytes).
std::string Cycle(const std::string& piece, Bound bound, size_t target, size_t room) {
    std::string block;
    size_t counted = 0;
    size_t lineEnds = 0;
    for (size_t i = 0; counted < target && block.size() < room && lineEnds <= MaxBlockLines; ++i) {
        const char c = piece[i % piece.size()];
        block += c;
        if (c == '\n')
            ++lineEnds;
        if (bound == Bound::LineBytes || (c != '\n' && c != '\r'))
            ++counted;
    }
    return block;
}

// Drains the reader. Returns false when it reported a protocol error (the reader is then reset).
bool Drain(TFtpReplyReader& reader, std::vector<TFtpReply>& replies) {
    try {
        while (auto reply = reader.Next()) {
            CheckReply(*reply);
            replies.push_back(std::move(*reply));
        }
        return true;
    } catch (const EFtpProtocolError&) {
        // Unusable until Reset, as documented.
        bool stillFails = false;
        try {
            reader.Next();
        } catch (const EFtpProtocolError&) {
            stillFails = true;
        }
        FUZZ_CHECK(stillFails);
        reader.Reset();
        FUZZ_CHECK(reader.Pending() == 0);
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    std::vector<std::string> pieces;
    size_t total = 0;
    while (provider.remaining_bytes() > 0 && total < MaxStreamBytes) {
        const size_t length = provider.ConsumeIntegralInRange<size_t>(0, 512);
        // Most pieces go once. Now and then one goes many times over in one Feed: a given number
        // of times, or just about as often as a bound allows, so that the fuzzer meets each
        // bound to the byte or the line without having to guess its size.
        const std::uint8_t kind = provider.ConsumeIntegral<std::uint8_t>();
        size_t repeat = 1;
        Bound bound = Bound::None;
        size_t target = 0;
        if (kind == 0xFF) {
            repeat = provider.ConsumeIntegralInRange<size_t>(1, 70000);
        } else if (kind >= 0xFC) {
            const int delta = provider.ConsumeIntegralInRange<int>(-3, 3);
            if (kind == 0xFE) {
                bound = Bound::LineBytes;
                target = TFtpReplyReader::MaxLineLength + delta;
            } else if (kind == 0xFD) {
                bound = Bound::ReplyBytes;
                target = TFtpReplyReader::MaxReplyBytes + delta;
            } else {
                repeat = TFtpReplyReader::MaxReplyLines + delta;
            }
        }
        const std::string piece = provider.ConsumeBytesAsString(length);
        if (piece.empty())
            continue;
        std::string block = bound == Bound::None
                                ? Repeat(piece, repeat, MaxStreamBytes - total)
                                : Cycle(piece, bound, target, MaxStreamBytes - total);
        total += block.size();
        pieces.push_back(std::move(block));
    }

    // The same bytes at once: what every way of cutting them must give, up to the first error.
    std::string whole;
    whole.reserve(total);
    for (const auto& piece : pieces)
        whole += piece;
    TFtpReplyReader reference;
    reference.Feed(whole);
    std::vector<TFtpReply> expected;
    const bool referenceFailed = !Drain(reference, expected);

    TFtpReplyReader reader;
    std::vector<TFtpReply> replies;
    bool failed = false;
    size_t fed = 0;
    for (const auto& piece : pieces) {
        reader.Feed(piece);
        fed += piece.size();
        const size_t before = replies.size();
        const bool ok = Drain(reader, replies);
        if (!failed) {
            // Before the first error the reader holds what it was fed and has not handed out.
            for (size_t i = before; i < replies.size(); ++i) {
                FUZZ_CHECK(i < expected.size());
                FUZZ_CHECK(SameReply(replies[i], expected[i]));
            }
            if (ok)
                FUZZ_CHECK(reader.Pending() <= fed);
        }
        if (!ok && !failed) {
            failed = true;
            // An error comes where the reference met one, after the same replies.
            FUZZ_CHECK(referenceFailed);
            FUZZ_CHECK(replies.size() == expected.size());
        }
    }
    if (!failed) {
        FUZZ_CHECK(!referenceFailed);
        FUZZ_CHECK(replies.size() == expected.size());
    }
    return 0;
}
