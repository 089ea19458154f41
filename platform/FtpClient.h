// An FTP client that logs in, changes the remote folder and stores one file, on the caller's
// thread, calling an idle hook while it waits so that a GUI stays responsive and can abort.
#pragma once

#include "platform/FtpReplyReader.h"
#include "platform/SocketAddress.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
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
    // How long any single wait may go without the peer moving (data, a connection, room to
    // write) before the step fails.
    std::chrono::milliseconds Timeout{60000};
};

// Reports of the client. Each may be left empty.
struct TFtpEvents {
    std::function<void()> Connected;    // the control connection is open
    std::function<void()> Disconnected; // the control connection was closed, by either side
    // The bytes of one write to / one read from the control connection, exactly as on the wire.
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
    static constexpr std::chrono::milliseconds IdleInterval{50};

    TFtpSettings Settings;
    TFtpEvents Events;
    // Called at least every IdleInterval while the client waits, and after every successful read
    // or write. It may call Abort, Quit or Disconnect; it is never called re-entrantly.
    std::function<void()> IdleHook;

    TFtpClient();
    // Closes the sockets without a word to the server and without reports.
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Opens the control connection and logs in ("user", "pass" on 331, "type A", "syst"). On any
    // failure the connection is closed and the error thrown.
    void Connect();
    bool Connected() const { return controlFd_ >= 0 && controlOpen_; }

    // "CWD " + folder (also when empty); the reply must be 250.
    void ChangeDir(const std::string& folder);
    // Stores the local file (a file-system path) under remoteName, or with "STOU " when
    // remoteName is empty, in passive or active mode as Settings say. A file that cannot be
    // opened throws EFileError.
    void Put(const std::string& localPath, const std::string& remoteName);

    // Sends "ABOR" (no reply awaited) when connected and closes the data connection. The step
    // under way fails, and its failure closes the control connection.
    void Abort();
    // Sends "Quit" (no reply awaited) when connected and closes the connection.
    void Quit();
    // Closes every socket without a word to the server.
    void Disconnect();

private:
    enum class TChannel { Control, Data, Listener };
    using TClock = std::chrono::steady_clock;

    void Login();
    std::vector<TSocketAddress> Resolve();
    void OpenControl(const TSocketAddress& address);

    void SendCommand(const std::string& line);
    // Best-effort send of a command from inside the idle hook: never waits on the hook.
    void SendCommandNoWait(const std::string& line);
    TFtpReply ReadReply();
    TFtpReply Expect(std::initializer_list<int> codes);

    void ConnectData(const TSocketAddress& address);
    // Returns the argument of the "PORT" command for the listening socket.
    std::string ListenForData();
    void AcceptData();
    void SendFile(int fileFd, std::int64_t size, const std::string& localPath);

    // Throws when the connection is gone or the user aborted; an abort also closes the control
    // connection, so that no reply of the aborted exchange is left to be misread later.
    void CheckAlive();
    // Waits until the channel's socket is ready for events, running the idle hook.
    void WaitFor(TChannel channel, short events, TClock::time_point deadline);
    void WaitFor(TChannel channel, short events);
    void Idle();
    int& FdOf(TChannel channel);

    void CloseControl();
    void CloseData();
    void CloseListener();

    int controlFd_ = -1;
    bool controlOpen_ = false; // connected, not merely connecting
    int dataFd_ = -1;
    int listenFd_ = -1;
    TSocketAddress controlPeer_;
    TSocketAddress controlLocal_;
    TFtpReplyReader reader_;
    bool aborted_ = false;
    bool inIdle_ = false;
    bool controlWriting_ = false;
};
