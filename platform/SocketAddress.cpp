/*
 * Builds socket addresses from raw bytes, from either end of a connected descriptor or from four
 * IPv4 bytes, and reads, compares and prints them. The family stored in Storage decides which
 * sockaddr layout a method casts to, and Length says how much of Storage is in use. Ports and
 * address bytes lie in Storage in network order, so ports are swapped on the way in and out. A
 * family other than AF_INET and AF_INET6 gets a neutral answer: port 0, no IPv4 bytes, "?" as
 * text.
 */
#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

TSocketAddress TSocketAddress::FromRaw(const sockaddr* address, socklen_t length) {
    TSocketAddress result;
    // A longer address is cut to the storage, so the copy cannot run past it; after a shorter one
    // the rest stays zero.
    if (length > sizeof result.Storage)
        length = sizeof result.Storage;
    std::memcpy(&result.Storage, address, length);
    result.Length = length;
    return result;
}

std::optional<TSocketAddress> TSocketAddress::LocalOf(int fd) {
    TSocketAddress result;
    // The call reads Length as the room it may fill and then overwrites it with the address's real
    // size, so it must be set first.
    result.Length = sizeof result.Storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&result.Storage), &result.Length) != 0)
        return std::nullopt;
    return result;
}

std::optional<TSocketAddress> TSocketAddress::PeerOf(int fd) {
    TSocketAddress result;
    result.Length = sizeof result.Storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&result.Storage), &result.Length) != 0)
        return std::nullopt;
    return result;
}

TSocketAddress TSocketAddress::Ipv4(const std::array<std::uint8_t, 4>& host, std::uint16_t port) {
    TSocketAddress result;
    auto* in = reinterpret_cast<sockaddr_in*>(&result.Storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    // The host bytes are in network order already and are copied unswapped: {127, 0, 0, 1} is
    // 127.0.0.1.
    std::memcpy(&in->sin_addr, host.data(), 4);
    result.Length = sizeof(sockaddr_in);
    return result;
}

std::uint16_t TSocketAddress::Port() const {
    if (Family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
    if (Family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port);
    return 0;
}

TSocketAddress TSocketAddress::WithPort(std::uint16_t port) const {
    TSocketAddress result = *this;
    if (Family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&result.Storage)->sin_port = htons(port);
    else if (Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&result.Storage)->sin6_port = htons(port);
    return result;
}

std::optional<std::array<std::uint8_t, 4>> TSocketAddress::Ipv4Bytes() const {
    std::array<std::uint8_t, 4> bytes{};
    if (Family() == AF_INET) {
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr, 4);
        return bytes;
    }
    if (Family() == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            // A mapped address is ten zero bytes, two of 0xFF, then the IPv4 address in bytes 12
            // to 15.
            std::memcpy(bytes.data(), a.s6_addr + 12, 4);
            return bytes;
        }
    }
    return std::nullopt;
}

bool TSocketAddress::SameHost(const TSocketAddress& other) const {
    const auto mine = Ipv4Bytes();
    const auto theirs = other.Ipv4Bytes();
    // Once one side has an IPv4 form, the other needs the same one; a real IPv6 address never
    // matches it.
    if (mine || theirs)
        return mine && theirs && *mine == *theirs;
    if (Family() != AF_INET6 || other.Family() != AF_INET6)
        return false;
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&Storage);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.Storage);
    // The scope counts too, as the same link-local address on two interfaces can mean two hosts.
    return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0 &&
           a->sin6_scope_id == b->sin6_scope_id;
}

std::string TSocketAddress::ToString() const {
    char text[INET6_ADDRSTRLEN] = "?";
    if (Family() == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr, text,
                    sizeof text);
        return std::string(text) + ":" + std::to_string(Port());
    }
    if (Family() == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr, text,
                    sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(Port());
    }
    return text;
}
