// Splits the bytes of an FTP control connection into replies, single- and multi-line.
#pragma once

#include "platform/Errors.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The server sent something that is not an FTP reply within the reader's bounds.
class EFtpProtocolError : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

struct TFtpReply {
    // The first three characters of the last line when they are digits, else 0 (which no step
    // accepts, so such a reply fails with its text).
    int Code = 0;
    // The reply's lines without their line ends, in order.
    std::vector<std::string> Lines;

    const std::string& LastLine() const { return Lines.back(); }
};

// A reply line as the text of an error message. A message is shown only up to its first NUL, so a
// NUL of the line becomes a blank; a line with nothing to show is named as an empty reply.
std::string ReplyMessage(std::string_view line);

// Bytes go in with Feed in pieces of any size; Next hands out each complete reply once. Bytes
// after a reply's last line stay buffered for the next reply, so several replies that arrive in
// one read are all seen. A line ends at LF; a CR before it is dropped.
class TFtpReplyReader {
public:
    static constexpr size_t MaxLineLength = 64 * 1024;
    static constexpr size_t MaxReplyLines = 4096;
    static constexpr size_t MaxReplyBytes = 1024 * 1024;

    void Feed(std::string_view bytes);
    // The next complete reply, or nothing until more bytes arrive. Throws EFtpProtocolError when
    // a line, or a reply, exceeds the bounds above; the reader is then unusable until Reset.
    std::optional<TFtpReply> Next();
    void Reset();
    // Bytes fed but not yet handed out as part of a reply.
    size_t Pending() const { return buffer_.size() - start_; }

private:
    // Takes one line ending at a LF from the buffer, or returns false.
    bool TakeLine(std::string& line);
    // Adds a line to the reply being read; true when it completes the reply.
    bool AddLine(std::string line);

    std::string buffer_;
    size_t start_ = 0; // where the unread bytes begin
    size_t scan_ = 0;  // how far past start_ no LF has been found
    TFtpReply current_;
    size_t currentBytes_ = 0;
    bool failed_ = false;
};
