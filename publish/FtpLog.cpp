/*
 * Turns the traffic of an FTP control connection into time-stamped log entries. Sent bytes gather
 * in pendingSent_ until a CR LF completes a line, which then becomes one masked entry; connecting
 * and disconnecting first flush what is left over. The class takes no lock, so a caller with
 * several threads must serialize its calls.
 */
#include "publish/FtpLog.h"

#include "platform/Cp932.h"
#include "text/UnicodeText.h"

#include <algorithm>

namespace {

const std::string_view PasswordCommand = "Sent: pass";

} // namespace

std::string FtpLogEntry(TDateTime now, std::string_view bytes) {
    // What the peer sent may be in any encoding, and may hold controls: shown as text.
    const std::string text = CleanText(PeerTextToUtf8(bytes));
    std::string entry = FormatShortDate(now) + " " + FormatLongTime(now) + ": ";
    entry.reserve(entry.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Just the pair becomes a mark; a CR or LF on its own is copied as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            entry += "<EOL>";
            ++i;
        } else {
            entry += text[i];
        }
    }
    return entry;
}

std::string MaskPassword(std::string entry) {
    const size_t at = entry.find(PasswordCommand);
    if (at == std::string::npos)
        return entry;
    // "Sent: pass abc<EOL>" is cut to "Sent: pass " before the stars follow. The min keeps resize
    // from padding an entry that ends right after the word.
    entry.resize(std::min(entry.size(), at + PasswordCommand.size() + 1));
    entry += " ***** <EOL>";
    return entry;
}

TFtpLog::TEntries TFtpLog::Connected(TDateTime now) {
    TEntries entries = FlushSent(now);
    entries.push_back(FtpLogEntry(now, "Connected."));
    return entries;
}

TFtpLog::TEntries TFtpLog::Disconnected(TDateTime now) {
    TEntries entries = FlushSent(now);
    entries.push_back(FtpLogEntry(now, "Disconnected."));
    return entries;
}

TFtpLog::TEntries TFtpLog::Sent(std::string_view bytes, TDateTime now) {
    TEntries entries;
    pendingSent_.append(bytes);
    size_t end;
    // One call may finish several lines or none: "us", then "er x\r\npa", gives one entry and
    // leaves "pa" pending.
    while ((end = pendingSent_.find("\r\n")) != std::string::npos) {
        const std::string line = pendingSent_.substr(0, end + 2);
        pendingSent_.erase(0, end + 2);
        // The prefix goes on before masking, because MaskPassword searches for it together with
        // the command.
        entries.push_back(MaskPassword(FtpLogEntry(now, "Sent: " + line)));
    }
    return entries;
}

TFtpLog::TEntries TFtpLog::Received(std::string_view bytes, TDateTime now) {
    // A command line still being written stays pending: logging its start now would let the
    // rest of a password show on its own later.
    return {MaskPassword(FtpLogEntry(now, "Recv: " + std::string(bytes)))};
}

TFtpLog::TEntries TFtpLog::FlushSent(TDateTime now) {
    if (pendingSent_.empty())
        return {};
    TEntries entries{MaskPassword(FtpLogEntry(now, "Sent: " + pendingSent_))};
    pendingSent_.clear();
    return entries;
}
