// The upload window's log: entries built from what passes over the FTP control connection.
#pragma once

#include "platform/DateTime.h"

#include <string>
#include <string_view>
#include <vector>

// "<short date> <long time>: " + the bytes as text (PeerTextToUtf8), with every CR LF replaced
// by "<EOL>".
std::string FtpLogEntry(TDateTime now, std::string_view bytes);

// An entry that contains "Sent: pass" is cut after the one character that follows it and
// " ***** <EOL>" is appended, so no password ever shows.
std::string MaskPassword(std::string entry);

// Turns the reports of the control connection into finished, masked entries. Sent bytes are
// gathered into whole command lines first, so a password command that arrives in pieces is
// still masked as a whole.
class TFtpLog {
public:
    using TEntries = std::vector<std::string>;

    TEntries Connected(TDateTime now);
    // Also gives out a command line that was never finished.
    TEntries Disconnected(TDateTime now);
    TEntries Sent(std::string_view bytes, TDateTime now);
    TEntries Received(std::string_view bytes, TDateTime now);

private:
    TEntries FlushSent(TDateTime now);

    std::string pendingSent_;
};
