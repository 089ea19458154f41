/*
 * Buffers raw bytes from the control connection, cuts them into lines at each LF and gathers the
 * lines into replies. Next drives this: TakeLine pulls one line out of the buffer, AddLine appends
 * it to the reply in progress, and the reply leaves once AddLine reports it complete. An
 * unfinished line or reply stays in the members between calls, so Feed and Next can alternate at
 * any split of the bytes. A broken bound latches failed_, after which Feed discards its input and
 * Next throws until Reset.
 */
#include "platform/FtpReplyReader.h"

#include "platform/Ascii.h"
#include "platform/Errors.h"

#include <cstring>

namespace {

bool StartsWithCode(std::string_view line) {
    return line.size() >= 3 && IsAsciiDigit(line[0]) && IsAsciiDigit(line[1]) &&
           IsAsciiDigit(line[2]);
}

int CodeOf(std::string_view line) {
    if (!StartsWithCode(line))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

std::string ReplyMessage(std::string_view line) {
    // The length 3 is given explicitly because a view built from the bare literal would stop
    // before the NUL.
    if (line.find_first_not_of(std::string_view(" \t\0", 3)) == std::string_view::npos)
        return std::string("FTPサーバーの応答が空です。");
    std::string message(line);
    for (char& c : message)
        if (c == '\0')
            c = ' ';
    return message;
}

void TFtpReplyReader::Feed(std::string_view bytes) {
    if (failed_)
        return;
    // Drop what was handed out before growing, so the buffer holds about one reply at most.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Waiting until half the buffer is consumed keeps the cost of shifting the rest in
        // proportion to the bytes dropped. scan_ counts from start_, so it stays valid.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

bool TFtpReplyReader::TakeLine(std::string& line) {
    // Resumes where the last search ended, so a long line arriving in small pieces is not
    // rescanned from its beginning.
    const size_t from = start_ + scan_;
    const void* lf = from < buffer_.size()
                         ? std::memchr(buffer_.data() + from, '\n', buffer_.size() - from)
                         : nullptr;
    if (!lf) {
        scan_ = buffer_.size() - start_;
        if (scan_ > MaxLineLength + 1) // + 1 for a CR that may come before the LF
            throw EFtpProtocolError(std::string("FTPサーバーから " + std::to_string(MaxLineLength) +
                                                " バイトより長い応答行が届きました。"));
        return false;
    }
    const size_t end = static_cast<const char*>(lf) - buffer_.data();
    size_t length = end - start_;
    if (length > 0 && buffer_[end - 1] == '\r')
        --length;
    // Counted without the CR, so that a line ended by a LF alone has the same bound.
    if (length > MaxLineLength)
        throw EFtpProtocolError(std::string("FTPサーバーから " + std::to_string(MaxLineLength) +
                                            " バイトより長い応答行が届きました。"));
    line.assign(buffer_, start_, length);
    start_ = end + 1;
    scan_ = 0;
    return true;
}

bool TFtpReplyReader::AddLine(std::string line) {
    currentBytes_ += line.size();
    // Checked before the line is stored: the 4096th line still fits, the 4097th throws. The byte
    // count leaves out line ends.
    if (current_.Lines.size() >= MaxReplyLines || currentBytes_ > MaxReplyBytes)
        throw EFtpProtocolError(std::string("FTPサーバーから " + std::to_string(MaxReplyLines) +
                                            " 行または " + std::to_string(MaxReplyBytes) +
                                            " バイトを超える応答が届きました。"));
    current_.Lines.push_back(std::move(line));
    const std::string& first = current_.Lines.front();
    const std::string& last = current_.Lines.back();
    const bool multiLine = StartsWithCode(first) && first.size() > 3 && first[3] == '-';
    if (!multiLine)
        return true;
    if (current_.Lines.size() == 1)
        return false;
    // After "220-Hello", a line "230 x" continues the reply and "220 Ready" ends it. A line under
    // four characters ends it too, and the size test must come first because last[3] is read after
    // it.
    return last.size() < 4 || (last.compare(0, 3, first, 0, 3) == 0 && last[3] == ' ');
}

std::optional<TFtpReply> TFtpReplyReader::Next() {
    if (failed_)
        throw EFtpProtocolError(
            std::string("先のエラーのため、FTPサーバーの応答はもう読み取りません。"));
    try {
        std::string line;
        while (TakeLine(line)) {
            if (AddLine(std::move(line))) {
                TFtpReply reply = std::move(current_);
                reply.Code = CodeOf(reply.LastLine());
                // A moved-from reply has unspecified contents, so a fresh one is assigned before
                // the next line is added.
                current_ = TFtpReply();
                currentBytes_ = 0;
                return reply;
            }
        }
        return std::nullopt;
    } catch (const EFtpProtocolError&) {
        // start_ may still point at the oversized line, so reading cannot resume from here.
        failed_ = true;
        throw;
    }
}

void TFtpReplyReader::Reset() {
    buffer_.clear();
    start_ = 0;
    scan_ = 0;
    current_ = TFtpReply();
    currentBytes_ = 0;
    failed_ = false;
}
