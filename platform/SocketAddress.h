// IPv4 and IPv6 socket addresses as values: comparison by host, port changes, text forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/socket.h>

struct TSocketAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&Storage); }
    int Family() const { return Storage.ss_family; }

    static TSocketAddress FromRaw(const sockaddr* address, socklen_t length);
    // The local or the remote address of a connected socket; nothing when the call fails.
    static std::optional<TSocketAddress> LocalOf(int fd);
    static std::optional<TSocketAddress> PeerOf(int fd);
    static TSocketAddress Ipv4(const std::array<std::uint8_t, 4>& host, std::uint16_t port);

    std::uint16_t Port() const;
    TSocketAddress WithPort(std::uint16_t port) const;
    // The four bytes of an IPv4 address, also of one mapped into IPv6 (::ffff:a.b.c.d).
    std::optional<std::array<std::uint8_t, 4>> Ipv4Bytes() const;
    // True when both name the same host, whatever their ports; a mapped IPv4 address equals the
    // plain one.
    bool SameHost(const TSocketAddress& other) const;
    // "a.b.c.d:port" or "[v6]:port", for messages.
    std::string ToString() const;
};
