// The idle limit that every network client shares: when no byte has moved on any of the
// transfer's connections, in either direction, for that long, the transfer ends with an error;
// zero means no limit. The same value means the same in FTP, FTPS, SFTP and HTTP, down to the
// millisecond.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The limit in seconds as a person reads it: "120 秒", "0.4 秒", "1.25 秒".
std::string SecondsText(std::chrono::milliseconds limit);
// The error of a transfer that the limit ended.
std::string IdleLimitMessage(std::chrono::milliseconds limit);

// Watches the TCP connections of one libcurl transfer for bytes moved, as the kernel counts them
// (received, and sent and acknowledged by the peer), so that the measure is the same whatever
// the protocol above does: a TLS or SSH handshake, a control reply, a piece of the file.
// Only the time spent waiting in the transfer's loop counts, not the time its callbacks take
// (a trust question the user answers at leisure is no silence of the server).
class TCurlIdleWatch {
public:
    explicit TCurlIdleWatch(std::chrono::milliseconds limit) : limit_(limit) {}
    TCurlIdleWatch(const TCurlIdleWatch&) = delete;
    TCurlIdleWatch& operator=(const TCurlIdleWatch&) = delete;

    // Sets the socket callbacks of an easy handle (a CURL*). The watch must outlive the handle's
    // transfer.
    void Attach(void* easy);
    // The longest the loop's next wait may last, in milliseconds: at most cap, and no longer
    // than the rest of the limit.
    int WaitMs(int cap) const;
    // The loop waited this long.
    void Waited(std::chrono::steady_clock::duration waited);
    // Looks at the connections: bytes moved start the count afresh. True when the limit has
    // passed without any.
    bool Expired();

private:
    static int SocketOpened(void* watch, int fd, int purpose);
    std::uint64_t BytesMoved();

    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::duration idle_{};
    std::vector<int> sockets_;
    std::uint64_t lastMoved_ = 0;
};
