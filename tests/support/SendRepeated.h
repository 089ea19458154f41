// Sending the same bytes over and over without blocking, as a server that floods its peer does.
#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>

namespace corvane_test {

struct SendRepeatedResult {
    size_t sent = 0;
    bool peerGone = false; // the peer closed or reset the connection
};

// Sends bytes round after round on fd until more(sent, atRoundStart) says to stop or the peer
// goes away. more is asked before every attempt, so it can pace the rounds or give up when the
// peer stops reading; sent counts the bytes sent so far.
template <class More> SendRepeatedResult SendRepeated(int fd, std::string_view bytes, More&& more) {
    SendRepeatedResult result;
    size_t offset = 0;
    while (more(result.sent, offset == 0)) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n =
            ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0) {
            result.peerGone = true;
            break;
        }
        result.sent += static_cast<size_t>(n);
        offset = (offset + static_cast<size_t>(n)) % bytes.size();
    }
    return result;
}

} // namespace corvane_test
