/*
 * Logs in to an FTP server, changes folder and stores a file, in steps that another thread can
 * interrupt. Connect, ChangeDir and Put hold the client through TCallScope, send their commands
 * and check each reply code before going on. WaitFor polls a socket together with wakeFd_, so a
 * request ends the wait at once. Abort, Quit and Disconnect set bits in requests_; the thread
 * holding the client carries them out in ServeRequests, or the calling thread does so when nobody
 * holds it. After any request the work stops until the next Connect.
 */
#include "platform/FtpClient.h"

#include "platform/Ascii.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "platform/IdleLimit.h"
#include "platform/ScopeGuard.h"
#include "platform/SecretStore.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const ConnectionClosed = "Connection Closed Gracefully.";
const char* const TransferAborted = "FTPの転送を中止しました。";

// An interrupted call counts as well: in each case nothing was transferred and the call can be
// repeated.
bool WouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// Setting fd to -1 makes a second close harmless; the old number may by then belong to a
// descriptor opened elsewhere.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The wait for a lookup cannot be woken through wakeFd_, so Resolve looks for requests at this
// interval.
constexpr auto LookupSlice = std::chrono::milliseconds(20);

// A host name looked up on a thread of its own, so that the caller can give up at once on an
// abort; the thread then finishes alone.
struct THostLookup {
    // Guards the three fields below it, which the lookup thread fills and Resolve reads.
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    int Result = 0;
    addrinfo* Addresses = nullptr;

    // Runs when the last of the caller and the lookup thread lets go, so the list of an abandoned
    // lookup is freed too.
    ~THostLookup() {
        if (Addresses)
            ::freeaddrinfo(Addresses);
    }
};

// Keeps the resolver's order, in which Connect tries the addresses. The result is empty when the
// list has neither IPv4 nor IPv6.
std::vector<TSocketAddress> AddressesOf(const addrinfo* list) {
    std::vector<TSocketAddress> result;
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
            result.push_back(TSocketAddress::FromRaw(a->ai_addr, a->ai_addrlen));
    return result;
}

} // namespace

std::optional<TPassiveReply> ParsePassiveReply(std::string_view line) {
    std::string_view numbers;
    // The numbers are looked for between brackets first; without a proper pair, the last word of
    // the line is tried.
    const size_t open = line.find('(');
    const size_t close = line.find(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        numbers = line.substr(open + 1, close - open - 1);
    } else {
        const size_t blank = line.rfind(' ');
        numbers = blank == std::string_view::npos ? line : line.substr(blank + 1);
    }
    std::array<int, 6> values{};
    size_t count = 0;
    while (true) {
        const size_t comma = numbers.find(',');
        // When no comma is left, substr takes the whole rest. Blanks around a number are allowed,
        // and three digits at most keep the value far from overflow.
        const std::string_view field = TrimBlanks(numbers.substr(0, comma));
        // A seventh number is refused here, before it could be written past the end of values.
        if (count == values.size() || field.empty() || field.size() > 3)
            return std::nullopt;
        int value = 0;
        for (char c : field) {
            if (!IsAsciiDigit(c))
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return std::nullopt;
        values[count++] = value;
        if (comma == std::string_view::npos)
            break;
        numbers.remove_prefix(comma + 1);
    }
    if (count != values.size())
        return std::nullopt;
    TPassiveReply reply;
    for (size_t i = 0; i < 4; ++i)
        reply.Host[i] = static_cast<std::uint8_t>(values[i]);
    // The port comes high byte first: 195 and 80 give 195 * 256 + 80 = 50000.
    reply.Port = static_cast<std::uint16_t>(values[4] * 256 + values[5]);
    if (reply.Port == 0)
        return std::nullopt;
    return reply;
}

// Holds the client for the thread that does its work. On leaving it carries out the requests
// that came too late for the work itself, so that none is ever lost.
class TFtpClient::TCallScope {
public:
    // Waits until nobody else holds the client (a request being carried out, never a long wait).
    explicit TCallScope(TFtpClient& client) : client_(client) {
        std::unique_lock lock(client_.holdMutex_);
        client_.released_.wait(lock, [&] { return !client_.held_; });
        client_.held_ = true;
    }
    // Takes over a hold that the caller has just taken.
    TCallScope(TFtpClient& client, std::adopt_lock_t) : client_(client) {}
    // Request sets its bit under the same mutex that guards held_. So either it finds the client
    // held and this loop sees the bit, or it finds the client free and serves the request itself.
    // Checking requests_ outside the lock would leave a gap between the two.
    ~TCallScope() {
        while (true) {
            // Called without the mutex, since sending may take a second and event handlers run;
            // other threads can still leave requests meanwhile.
            client_.ServeRequests();
            std::lock_guard lock(client_.holdMutex_);
            if (client_.requests_ == 0) {
                client_.held_ = false;
                client_.released_.notify_all();
                return;
            }
        }
    }
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

private:
    TFtpClient& client_;
};

// Non-blocking, so that reading it when no wake is pending returns at once.
TFtpClient::TFtpClient() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0)
        throw ENetworkError(std::string("イベント記述子を作成できません: ") + ErrnoText(errno));
}

// Closes the descriptors directly, so no Disconnected event is raised from here.
TFtpClient::~TFtpClient() {
    CloseFd(dataFd_);
    CloseFd(listenFd_);
    CloseFd(controlFd_);
    CloseFd(wakeFd_);
}

// --- connection and login ---

void TFtpClient::Connect() {
    TCallScope hold(*this);
    // Thrown outside the try block, so a refused second Connect leaves the open connection alone.
    if (controlFd_ >= 0)
        throw ENetworkError("すでに接続しています。");
    // Clears the mark of an earlier request. One that arrives from now on sets a bit in requests_
    // and is not lost by this.
    aborted_ = false;
    reader_.Reset();
    try {
        if (Settings.Port < 1 || Settings.Port > 65535)
            throw ENetworkError(std::string("FTPのポート番号 " + std::to_string(Settings.Port) +
                                            " は正しくありません。"));
        // Reported as it stands only when there was no address to try; otherwise the last failure
        // replaces it.
        std::string lastError = Settings.Host + " に接続できません。";
        for (const TSocketAddress& address : Resolve()) {
            try {
                OpenControl(address);
                break;
            } catch (const ENetworkError& e) {
                // After a request the remaining addresses are not tried.
                if (aborted_)
                    throw;
                lastError = e.what();
            }
        }
        if (!Connected())
            throw ENetworkError(lastError);
        Login();
    } catch (...) {
        // A failed login closes the connection too, so a Connect that throws can be called again
        // without being told that it is already connected.
        CloseControl();
        throw;
    }
}

void TFtpClient::Login() {
    Expect({220});
    SendCommand("user " + FtpWireText(Settings.User));
    // 230 means that the server wants no password, 331 that it waits for one.
    if (Expect({230, 331}).Code == 331) {
        std::string line = "pass ";
        line += FtpWireText(Settings.Password);
        TScopeGuard wipe([&line] { WipeText(line); });
        // 5 is the length of "pass ", so the Sent event shows the command and asterisks in place
        // of the rest.
        SendCommand(line, 5);
        Expect({230});
    }
    SendCommand("type A");
    Expect({200});
    SendCommand("syst");
    // The answer is not used; 500 is accepted so that a server without this command still passes.
    Expect({200, 215, 500});
}

std::vector<TSocketAddress> TFtpClient::Resolve() {
    const std::string service = std::to_string(Settings.Port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // With AI_NUMERICHOST nothing is looked up, so this call is made on the caller's thread
    // without delaying an abort.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* numeric = nullptr;
    if (::getaddrinfo(Settings.Host.c_str(), service.c_str(), &hints, &numeric) == 0) {
        std::vector<TSocketAddress> result = AddressesOf(numeric);
        ::freeaddrinfo(numeric);
        return result;
    }

    // Shared by both threads. The lookup thread has its own copies of host and service and touches
    // nothing of the client, so it may outlive it.
    auto lookup = std::make_shared<THostLookup>();
    std::thread([lookup, host = Settings.Host, service] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        // The lock is taken only after the slow call, to hand over the result.
        std::lock_guard lock(lookup->Mutex);
        lookup->Result = result;
        lookup->Addresses = list;
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();

    // The system's resolver keeps its own limit; the wait ends early only on a request.
    while (true) {
        {
            // The block ends the lock before ServeRequests, which may send and run event handlers.
            std::unique_lock lock(lookup->Mutex);
            if (lookup->Done.wait_for(lock, LookupSlice, [&] { return lookup->Finished; }))
                break;
        }
        ServeRequests();
        if (aborted_)
            throw ENetworkError(ConnectionClosed);
    }
    std::lock_guard lock(lookup->Mutex);
    if (lookup->Result != 0)
        throw ENetworkError(std::string("ホスト ") + Settings.Host + " が見つかりません: " +
                            LocaleTextToUtf8(::gai_strerror(lookup->Result)));
    std::vector<TSocketAddress> result = AddressesOf(lookup->Addresses);
    if (result.empty())
        throw ENetworkError(std::string("ホスト ") + Settings.Host +
                            " にはIPv4とIPv6のどちらのアドレスもありません。");
    return result;
}

void TFtpClient::OpenControl(const TSocketAddress& address) {
    const std::string failure = address.ToString() + " に接続できません: ";
    // A host that takes no connection is as silent as a server that says nothing: the idle
    // limit holds here too, so that it means the same as in the clients of libcurl.
    ConnectChannel(TChannel::Control, address, failure, ReplyDeadline());
    // The peer's address is the target of passive data connections and the check on active ones;
    // the local address is what PORT announces.
    const auto peer = TSocketAddress::PeerOf(controlFd_);
    const auto local = TSocketAddress::LocalOf(controlFd_);
    if (!peer || !local) {
        // controlOpen_ is not set yet, so no Disconnected event is due and the plain close is
        // enough.
        CloseFd(controlFd_);
        throw ENetworkError(failure + ErrnoText(ENOTCONN));
    }
    controlPeer_ = *peer;
    controlLocal_ = *local;
    // Marks that a Disconnected event is now owed; CloseControl clears it.
    controlOpen_ = true;
    if (Events.Connected)
        Events.Connected();
}

// --- commands and replies ---

void TFtpClient::SendCommand(const std::string& line, size_t secretFrom) {
    // A line break inside a setting would smuggle a command of its own to the server.
    if (line.find_first_of("\r\n") != std::string::npos)
        throw ENetworkError(std::string("FTPのコマンドに改行は使えません: ") +
                            line.substr(0, line.find(' ')));
    CheckAlive();
    std::string data;
    // Reserving the full size keeps the string from moving while it grows, which would leave a
    // copy of the secret in freed memory that the wipe below cannot reach.
    data.reserve(line.size() + 2);
    data += line;
    data += "\r\n";
    // A secretFrom at or beyond the end means that the line hides nothing; "pass " with an empty
    // password is such a line.
    const bool secret = secretFrom < line.size();
    TScopeGuard wipe([&data, secret] {
        if (secret)
            WipeText(data);
    });
    if (secret && Events.Sent) {
        // Reported whole before it goes: a line cut short by a failed send shows no more of it.
        const std::string shown = line.substr(0, secretFrom) + "*****\r\n";
        Events.Sent(shown);
    }
    {
        // WaitFor below may serve an abort while half the line is out. The flag keeps
        // SendCommandNoWait from putting ABOR into the middle of it.
        controlWriting_ = true;
        TScopeGuard writing([this] { controlWriting_ = false; });
        size_t offset = 0;
        while (offset < data.size()) {
            const ssize_t n = ::send(controlFd_, data.data() + offset, data.size() - offset,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                // Reports just the bytes that this call took, so a line sent in pieces is shown in
                // pieces, none of them twice.
                if (Events.Sent && !secret)
                    Events.Sent(std::string_view(data).substr(offset, n));
                offset += n;
            } else if (n < 0 && WouldBlock(errno)) {
                WaitFor(TChannel::Control, POLLOUT);
            } else {
                // A send that returns 0 sets no errno, so EPIPE stands in for the reason.
                const int err = n < 0 ? errno : EPIPE;
                CloseControl();
                throw ENetworkError(std::string("FTPの接続が切れました: ") + ErrnoText(err));
            }
        }
    }
}

// Serves requests, so it cannot use WaitFor, whose CheckAlive would throw once aborted_ is set. It
// waits one second at most in all and gives up silently, since the connection is being ended
// anyway.
void TFtpClient::SendCommandNoWait(const std::string& line) {
    if (!Connected() || controlWriting_)
        return;
    const std::string data = line + "\r\n";
    size_t offset = 0;
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(1);
    while (offset < data.size()) {
        const ssize_t n = ::send(controlFd_, data.data() + offset, data.size() - offset,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            if (Events.Sent)
                Events.Sent(std::string_view(data).substr(offset, n));
            offset += n;
            continue;
        }
        if (n == 0 || !WouldBlock(errno))
            return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        pollfd p{controlFd_, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return;
    }
}

TFtpReply TFtpClient::ReadReply() {
    char buffer[16384];
    while (true) {
        CheckAlive();
        std::optional<TFtpReply> reply;
        try {
            // Asked before the socket is read, because one recv may have brought several replies;
            // the later ones wait in reader_.
            reply = reader_.Next();
        } catch (const EFtpProtocolError&) {
            // After an unreadable reply nobody knows where the next one starts, so the connection
            // cannot be used further.
            CloseControl();
            throw;
        }
        if (reply)
            return std::move(*reply);
        // Each wait has a fresh deadline: the limit measures silence, not the length of the whole
        // reply.
        WaitFor(TChannel::Control, POLLIN);
        const ssize_t n = ::recv(controlFd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) {
            CloseControl();
            throw ENetworkError(ConnectionClosed);
        }
        if (n < 0) {
            if (WouldBlock(errno))
                continue;
            const int err = errno;
            CloseControl();
            throw ENetworkError(std::string("FTPの接続が切れました: ") + ErrnoText(err));
        }
        const std::string_view bytes(buffer, static_cast<size_t>(n));
        // The log gets the raw bytes before they are parsed, so it also shows a reply that the
        // reader then refuses.
        if (Events.Received)
            Events.Received(bytes);
        reader_.Feed(bytes);
    }
}

// An unexpected code throws with the server's own text but leaves the connection open, so a
// refused CWD, say, does not end the session.
TFtpReply TFtpClient::Expect(std::initializer_list<int> codes) {
    TFtpReply reply = ReadReply();
    if (std::find(codes.begin(), codes.end(), reply.Code) == codes.end())
        throw EFtpReplyError(reply.Code, reply.LastLine());
    return reply;
}

void TFtpClient::ChangeDir(const std::string& folder) {
    TCallScope hold(*this);
    SendCommand("CWD " + FtpWireText(folder));
    Expect({250});
}

// --- the file transfer ---

void TFtpClient::Put(const std::string& localPath, const std::string& remoteName) {
    TCallScope hold(*this);
    // The file is opened and checked before the first command, so a missing file costs no exchange
    // with the server.
    const UniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        ThrowFileError("を開けません", localPath, errno);
    struct stat info {};
    int statErr = ::fstat(file.get(), &info) != 0 ? errno : 0;
    // Opening a folder for reading succeeds, so it has to be refused here.
    if (statErr == 0 && S_ISDIR(info.st_mode))
        statErr = EISDIR;
    if (statErr != 0)
        ThrowFileError("を読み込めません", localPath, statErr);

    // However the step ends, no data socket outlives it.
    TScopeGuard closeData([this] {
        CloseData();
        CloseListener();
    });

    // Without a name, STOU leaves the choice of one to the server.
    const std::string store = remoteName.empty() ? "STOU " : "STOR " + FtpWireText(remoteName);
    if (Settings.Passive) {
        SendCommand("PASV");
        const TFtpReply reply = Expect({227});
        const auto passive = ParsePassiveReply(reply.LastLine());
        if (!passive)
            throw EFtpProtocolError(std::string("FTPサーバーのパッシブモードの応答を読めません: ") +
                                    ReplyMessage(reply.LastLine()));
        // The reply's address is not trusted: data goes to the host already talked to.
        const TSocketAddress target = controlPeer_.WithPort(passive->Port);
        // The store command goes out before the data connection is made, and its reply is read
        // after: a server may hold back that reply until the connection exists.
        SendCommand(store);
        ConnectChannel(TChannel::Data, target,
                       target.ToString() + " へのデータ接続を開けません: ", ReplyDeadline());
        Expect({110, 125, 150});
    } else {
        // The listener is open before PORT names it, and the kernel queues a connection that
        // arrives before AcceptData asks for it.
        SendCommand("PORT " + ListenForData());
        Expect({200});
        SendCommand(store);
        Expect({125, 150});
        AcceptData();
    }
    SendFile(file.get(), info.st_size, localPath);
    // Closing the data connection is what marks the end of the file. If it stayed open, the server
    // would wait for more data while Expect waits for its reply.
    CloseData();
    const TFtpReply final = Expect({225, 226, 250, 426});
    // A 426 is followed by a 226, which must be read as well, or it would be taken for the answer
    // to the next command.
    if (final.Code == 426) {
        Expect({226});
        // The server broke the transfer off; the file on the server is not whole.
        throw EFtpReplyError(final.Code, final.LastLine());
    }
}

void TFtpClient::ConnectChannel(TChannel channel, const TSocketAddress& address,
                                const std::string& failure,
                                std::optional<TClock::time_point> deadline) {
    // A reference to the member: WaitFor finds the new socket through FdOf, and a close during the
    // wait sets fd to -1 too.
    int& fd = FdOf(channel);
    fd = ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int err = errno;
        throw ENetworkError(std::string("ソケットを作成できません: ") + ErrnoText(err));
    }
    // On a non-blocking socket EINPROGRESS is the normal answer; the outcome is known only after
    // the wait.
    if (::connect(fd, address.Raw(), address.Length) != 0 && errno != EINPROGRESS) {
        // errno is saved first, because closing the socket may change it.
        const int err = errno;
        CloseFd(fd);
        throw ENetworkError(failure + ErrnoText(err));
    }
    WaitFor(channel, POLLOUT, deadline);
    int err = 0;
    socklen_t length = sizeof err;
    // The socket turns writable after a failed connect as well as after a good one; SO_ERROR tells
    // which it was.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
        err = errno;
    if (err != 0) {
        CloseFd(fd);
        throw ENetworkError(failure + ErrnoText(err));
    }
}

std::string TFtpClient::ListenForData() {
    // PORT has room for four address bytes only, so a control connection without an IPv4 address
    // cannot use it.
    const auto host = controlLocal_.Ipv4Bytes();
    if (!host)
        throw ENetworkError(std::string("アクティブモードにはFTPサーバーとのIPv4の接続が必要です。"
                                        "パッシブモードを使ってください。"));
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        const int err = errno;
        throw ENetworkError(std::string("ソケットを作成できません: ") + ErrnoText(err));
    }
    // Port 0 lets the system pick a free port, which is read back below.
    const TSocketAddress wanted = TSocketAddress::Ipv4(*host, 0);
    // On failure listenFd_ stays set; the guard in Put closes it.
    if (::bind(listenFd_, wanted.Raw(), wanted.Length) != 0 || ::listen(listenFd_, 4) != 0) {
        const int err = errno;
        throw ENetworkError(std::string("データ接続を待ち受けできません: ") + ErrnoText(err));
    }
    const auto bound = TSocketAddress::LocalOf(listenFd_);
    if (!bound) {
        const int err = errno;
        throw ENetworkError(std::string("データ接続を待ち受けできません: ") + ErrnoText(err));
    }
    const std::uint16_t port = bound->Port();
    // The port is written high byte first: 50000 becomes "195,80".
    return std::to_string((*host)[0]) + "," + std::to_string((*host)[1]) + "," +
           std::to_string((*host)[2]) + "," + std::to_string((*host)[3]) + "," +
           std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
}

void TFtpClient::AcceptData() {
    // One deadline for the whole wait, so that connections from strangers cannot stretch it.
    const auto deadline = ReplyDeadline();
    while (true) {
        WaitFor(TChannel::Listener, POLLIN, deadline);
        TSocketAddress peer;
        peer.Length = sizeof peer.Storage;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer.Storage),
                                 &peer.Length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            // A connection can vanish between poll and accept4; the wait then goes on under the
            // same deadline.
            if (WouldBlock(err) || err == ECONNABORTED)
                continue;
            throw ENetworkError(std::string("データ接続を受け付けできません: ") + ErrnoText(err));
        }
        // Only the server may deliver the data connection; anyone else could take the file.
        if (!peer.SameHost(controlPeer_)) {
            ::close(fd);
            continue;
        }
        dataFd_ = fd;
        return;
    }
}

void TFtpClient::SendFile(int fileFd, std::int64_t size, const std::string& localPath) {
    if (Events.WorkBegin)
        Events.WorkBegin(size);
    // WorkEnd follows WorkBegin on a throw too, so a progress display is always closed.
    TScopeGuard workEnd([this] {
        if (Events.WorkEnd)
            Events.WorkEnd();
    });

    std::vector<char> piece(MaxPieceSize);
    std::int64_t sent = 0;
    while (true) {
        // Reads to the end of the file whatever size says; size is only announced through
        // WorkBegin.
        const ssize_t got = ::read(fileFd, piece.data(), piece.size());
        if (got < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            ThrowFileError("を読み込めません", localPath, err);
        }
        if (got == 0)
            return;
        size_t offset = 0;
        while (offset < static_cast<size_t>(got)) {
            // Checked before each send, because a connection that never blocks would not reach
            // WaitFor and an abort would go unnoticed.
            CheckAlive();
            if (dataFd_ < 0)
                throw ENetworkError(ConnectionClosed);
            const ssize_t n =
                ::send(dataFd_, piece.data() + offset, got - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            const int err = n < 0 ? errno : 0;
            if (n > 0) {
                offset += n;
                sent += n;
                // Reports the running total, not the size of this piece.
                if (Events.Work)
                    Events.Work(sent);
            } else if (n < 0 && WouldBlock(err)) {
                // The deadline starts anew at each stall, so a slow transfer may take as long as
                // it needs while it moves.
                WaitFor(TChannel::Data, POLLOUT);
            } else {
                throw ENetworkError(std::string("データ接続が切れました: ") +
                                    ErrnoText(n < 0 ? err : EPIPE));
            }
        }
    }
}

// --- requests from any thread ---

void TFtpClient::Abort() {
    Request(RequestAbort);
}

void TFtpClient::Quit() {
    Request(RequestQuit);
}

void TFtpClient::AbortAndQuit() {
    // Both bits go in together so that one ServeRequests sends both lines. After a separate Abort
    // the holder might close the connection before Quit could be sent.
    Request(RequestAbort | RequestQuit);
}

void TFtpClient::Disconnect() {
    // Closes the connection without sending Quit first.
    Request(RequestDisconnect);
}

void TFtpClient::Request(unsigned requests) {
    std::unique_lock lock(holdMutex_);
    requests_ |= requests;
    if (held_) {
        // The holder carries it out; the write ends whatever wait it is in.
        const std::uint64_t one = 1;
        // The result can be ignored: the write fails only when the counter is full, and then the
        // descriptor is readable already.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        return;
    }
    // Nobody is working, so the calling thread serves the request itself; ABOR, Quit and the
    // Disconnected event then happen on it.
    held_ = true;
    // Must be unlocked first, since the destructor of hold takes the same mutex.
    lock.unlock();
    TCallScope hold(*this, std::adopt_lock); // serves the request on leaving
}

void TFtpClient::ServeRequests() {
    // Takes all bits in one step; a bit set after this stays for the next call.
    const unsigned requests = requests_.exchange(0);
    if (requests == 0)
        return;
    // Set for each kind of request and kept until the next Connect, so the work stops at its next
    // CheckAlive.
    aborted_ = true;
    if (requests & RequestAbort) {
        SendCommandNoWait("ABOR");
        CloseData();
        CloseListener();
    }
    if (requests & RequestQuit) {
        // Sent before the control connection closes; no reply to it is awaited.
        SendCommandNoWait("Quit");
        CloseControl();
    }
    if (requests & RequestDisconnect)
        CloseControl();
}

// --- waiting ---

void TFtpClient::CheckAlive() {
    ServeRequests();
    if (aborted_) {
        // Read before closing, to choose the message: after Abort alone the connection is still
        // open and the transfer is reported as aborted, while Quit and Disconnect have closed it
        // already.
        const bool wasOpen = Connected();
        CloseControl();
        throw ENetworkError(wasOpen ? std::string(TransferAborted) : std::string(ConnectionClosed));
    }
    if (controlFd_ < 0)
        throw ENetworkError(ConnectionClosed);
}

std::optional<TFtpClient::TClock::time_point> TFtpClient::ReplyDeadline() const {
    // A limit of zero or less means waiting without end.
    if (Settings.Timeout.count() <= 0)
        return std::nullopt;
    return TClock::now() + Settings.Timeout;
}

void TFtpClient::WaitFor(TChannel channel, short events) {
    WaitFor(channel, events, ReplyDeadline());
}

void TFtpClient::WaitFor(TChannel channel, short events,
                         std::optional<TClock::time_point> deadline) {
    while (true) {
        // Comes before poll on each turn, so a request made before the wait began is carried out
        // first.
        CheckAlive();
        const int fd = FdOf(channel);
        // poll ignores a negative descriptor, so the wait would otherwise go on without a socket
        // to watch.
        if (fd < 0)
            throw ENetworkError(ConnectionClosed);
        int timeoutMs = -1;
        if (deadline) {
            const TClock::time_point now = TClock::now();
            if (now >= *deadline) {
                // A reply may still come later and would be taken for the answer to the next
                // command.
                CloseControl();
                throw ENetworkError(IdleLimitMessage(Settings.Timeout));
            }
            // Rounded up: with 0.4 ms left, rounding down would give 0 and make the loop spin
            // until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
            // Capped at about 12 days to fit poll's int; a longer wait just goes round the loop
            // again.
            timeoutMs = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
        }
        pollfd p[2] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(p, 2, timeoutMs);
        if (ready < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            throw ENetworkError(std::string("ネットワークの待機に失敗しました: ") + ErrnoText(err));
        }
        // Looked at before the socket, so a request wins over data that is ready. A wake left over
        // from a request already served costs one extra turn.
        if (p[1].revents != 0) {
            DrainWake();
            continue; // the check at the top carries out the request
        }
        // Errors and hang-ups count too; the caller's next call on the socket reports them.
        if (p[0].revents != 0)
            return;
    }
}

void TFtpClient::DrainWake() {
    std::uint64_t count = 0;
    // One read sets the counter back to zero, however many wakes were written.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

// Returns a reference so that ConnectChannel can store the new socket in the right member.
int& TFtpClient::FdOf(TChannel channel) {
    switch (channel) {
    case TChannel::Control:
        return controlFd_;
    case TChannel::Data:
        return dataFd_;
    case TChannel::Listener:
        break;
    }
    return listenFd_;
}

void TFtpClient::CloseControl() {
    CloseData();
    CloseListener();
    CloseFd(controlFd_);
    // Drops half-read replies, which must not be taken for the start of the next connection's.
    reader_.Reset();
    // Clearing the flag in the same step raises the event once for each connection, though several
    // error paths may call this in turn.
    if (controlOpen_.exchange(false)) {
        if (Events.Disconnected)
            Events.Disconnected();
    }
}

void TFtpClient::CloseData() {
    CloseFd(dataFd_);
}

void TFtpClient::CloseListener() {
    CloseFd(listenFd_);
}
