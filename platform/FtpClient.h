// An FTP client that logs in, changes the remote folder and stores one file. Its blocking calls
// run on whatever thread calls them (a window puts them on a worker thread, the command line
// calls them directly); Abort, Quit and Disconnect may come from any thread meanwhile.
#pragma once

#include "platform/FtpReplyReader.h"
#include "platform/SocketAddress.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The server answered with a reply code the step does not accept. The message is the reply's
// last line (see ReplyMessage).
class EFtpReplyError : public ENetworkError {
public:
    EFtpReplyError(int code, const std::string& lastLine)
        : ENetworkError(ReplyMessage(lastLine)), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

struct TFtpSettings {
    std::string Host; // a name or a numeric IPv4 / IPv6 address
    int Port = 21;
    std::string User;
    std::string Password;
    bool Passive = false;
    // The idle limit (see IdleLimit.h): how long any single wait for the connection, a reply,
    // the data connection or room to write may last before the step fails; zero waits without
    // limit, so that only an abort ends a stall. The host lookup keeps the system's own limit.
    std::chrono::milliseconds Timeout{0};
};

// Reports of the client, each made on the thread that does the work it reports: the thread of
// the blocking call, or the thread that called Abort, Quit or Disconnect while no call ran. They
// come one at a time and in order. Each may be left empty; none may call a blocking method.
struct TFtpEvents {
    std::function<void()> Connected;    // the control connection is open
    std::function<void()> Disconnected; // the control connection was closed, by either side
    // The bytes of one write to / one read from the control connection, exactly as on the wire,
    // but for the password: the line that sends it comes whole, with "*****" in its place.
    std::function<void(std::string_view)> Sent;
    std::function<void(std::string_view)> Received;
    // The file transfer on the data connection: its size, the bytes sent so far after each
    // piece, and its end (also when it breaks off).
    std::function<void(std::int64_t)> WorkBegin;
    std::function<void(std::int64_t)> Work;
    std::function<void()> WorkEnd;
};

// The numbers of a "227" reply.
struct TPassiveReply {
    std::array<std::uint8_t, 4> Host{};
    std::uint16_t Port = 0;
};

// Reads the six numbers between the first "(" and the first ")" of a passive reply line, or,
// without both, after its last blank. Nothing unless there are exactly six numbers of 0..255 and
// the port is not 0.
std::optional<TPassiveReply> ParsePassiveReply(std::string_view line);

class TFtpClient {
public:
    static constexpr size_t MaxPieceSize = 32768;

    // Set before a blocking call; not touched by the client meanwhile.
    TFtpSettings Settings;
    TFtpEvents Events;

    TFtpClient();
    // Closes the sockets without a word to the server and without reports. No blocking call may
    // be running.
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // --- Blocking calls: one thread at a time. Each throws ENetworkError (or EFileError) on
    // failure; errors after the login leave the connection as the failure left it.

    // Opens the control connection and logs in ("user", "pass" on 331, "type A", "syst"). On any
    // failure the connection is closed and the error thrown. It starts afresh: a request that
    // was carried out before it does not stop it.
    void Connect();
    // "CWD " + folder (also when empty); the reply must be 250.
    void ChangeDir(const std::string& folder);
    // Stores the local file (a file-system path) under remoteName, or with "STOU " when
    // remoteName is empty, in passive or active mode as Settings say. A file that cannot be
    // opened throws EFileError.
    void Put(const std::string& localPath, const std::string& remoteName);

    // --- From any thread (not from a signal handler), also while a blocking call runs. A
    // running call carries them out at once on its own thread (it never sleeps through them)
    // and then fails; otherwise they are carried out on the caller's thread before returning,
    // waiting at most a second for room to send their command.

    // Sends "ABOR" (no reply awaited) when connected and closes the data connection. The step
    // under way fails, and its failure closes the control connection.
    void Abort();
    // Sends "Quit" (no reply awaited) when connected and closes the connection.
    void Quit();
    // Abort and Quit as one request, so that a running call sends both before it fails.
    void AbortAndQuit();
    // Closes every socket without a word to the server.
    void Disconnect();

    // Whether the control connection is open. Exact on the thread of the blocking calls.
    bool Connected() const { return controlOpen_; }

private:
    enum class TChannel { Control, Data, Listener };
    using TClock = std::chrono::steady_clock;
    enum TRequest : unsigned { RequestAbort = 1, RequestQuit = 2, RequestDisconnect = 4 };
    class TCallScope;

    void Login();
    std::vector<TSocketAddress> Resolve();
    void OpenControl(const TSocketAddress& address);

    // secretFrom: where a password starts in the line. The line is wiped once sent, and Sent
    // reports it with "*****" in the password's place, so that no log or caller ever holds it.
    void SendCommand(const std::string& line, size_t secretFrom = std::string::npos);
    // Best-effort send of a command while an abort is carried out: never waits long.
    void SendCommandNoWait(const std::string& line);
    TFtpReply ReadReply();
    TFtpReply Expect(std::initializer_list<int> codes);

    // Opens the channel's socket and connects it to the address. On failure the socket is
    // closed again and ENetworkError gives failure and the system's reason.
    void ConnectChannel(TChannel channel, const TSocketAddress& address, const std::string& failure,
                        std::optional<TClock::time_point> deadline);
    // Returns the argument of the "PORT" command for the listening socket.
    std::string ListenForData();
    void AcceptData();
    void SendFile(int fileFd, std::int64_t size, const std::string& localPath);

    // Asks for the requests; carries them out here when no blocking call runs.
    void Request(unsigned requests);
    // Carries out the requests made so far; on the thread that holds the client.
    void ServeRequests();
    // Serves the requests, then throws when the connection is gone or the user aborted; an abort
    // also closes the control connection, so that no reply of the aborted exchange is left to be
    // misread later.
    void CheckAlive();
    // Waits until the channel's socket is ready for events, or a request comes.
    void WaitFor(TChannel channel, short events, std::optional<TClock::time_point> deadline);
    void WaitFor(TChannel channel, short events);
    std::optional<TClock::time_point> ReplyDeadline() const;
    int& FdOf(TChannel channel);
    void DrainWake();

    void CloseControl();
    void CloseData();
    void CloseListener();

    int controlFd_ = -1;
    std::atomic<bool> controlOpen_{false}; // connected, not merely connecting
    int dataFd_ = -1;
    int listenFd_ = -1;
    TSocketAddress controlPeer_;
    TSocketAddress controlLocal_;
    TFtpReplyReader reader_;
    bool aborted_ = false;
    bool controlWriting_ = false;

    // Who holds the client: a blocking call, or a request carried out on the requester's thread.
    std::mutex holdMutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::atomic<unsigned> requests_{0};
    int wakeFd_ = -1; // an eventfd that ends any wait of the holder when a request comes
};
