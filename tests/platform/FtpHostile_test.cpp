// The FTP client against hostile scripted servers on 127.0.0.1: replies without end, a line of
// megabytes, NUL bytes in replies, and servers that go silent. Each must end in a clear error or
// in the user's abort, with the client's memory bounded, and the same client must upload
// normally afterwards.
#include "platform/Cp932.h"
#include "platform/FtpClient.h"

#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

using corvane_test::OpenPassiveStore;
using corvane_test::PatternBytes;
using corvane_test::ScriptedFtpServer;
using corvane_test::ScriptedFtpSession;
using corvane_test::ServePassiveStore;
using corvane_test::TempFolder;
using Clock = std::chrono::steady_clock;

namespace {

// One message covers both limits on a reply, the line count and the total bytes, so the cases that
// expect it can be stopped by either. The texts here are compared whole, and a change of wording
// in the client must be made here too.
const std::string LinesBound =
    std::string("FTPサーバーから 4096 行または 1048576 バイトを超える応答が届きました。");
const std::string LineBound =
    std::string("FTPサーバーから 65536 バイトより長い応答行が届きました。");
const std::string EmptyReply = std::string("FTPサーバーの応答が空です。");
const std::string Aborted = std::string("FTPの転送を中止しました。");

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Every setting the tests rely on is written anew, so a client that was used against one server
// can be pointed at the next. That includes Timeout, which replaces the hour set by the stall
// test.
void Configure(TFtpClient& client, const ScriptedFtpServer& server) {
    client.Settings.Host = "127.0.0.1";
    client.Settings.Port = server.Port();
    client.Settings.User = "alice";
    client.Settings.Password = "s3cret";
    client.Settings.Passive = true;
    client.Settings.Timeout = std::chrono::seconds(10);
}

// What a step ended with.
struct Outcome {
    std::string error; // "" when it succeeded
    int code = -1;     // of an EFtpReplyError
};

// Exceptions outside these two families pass through and fail the test, so a step can't end in an
// unexpected kind of error unnoticed. Code stays -1 unless the server's reply itself was the
// reason.
Outcome OutcomeOf(const std::function<void()>& step) {
    Outcome outcome;
    try {
        step();
    } catch (const EFtpReplyError& e) {
        outcome.error = e.what();
        outcome.code = e.Code();
    } catch (const ENetworkError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

// The client that met a hostile server logs in to a normal one and stores a file there.
void ExpectNormalUpload(TFtpClient& client) {
    TempFolder folder;
    const std::string bytes = PatternBytes(50000, 3);
    const std::string file = folder.Write("feed.rdf", bytes);
    // The script follows the order of the client's calls below: login, one answer for ChangeDir,
    // then the passive store for Put.
    ScriptedFtpServer good([](ScriptedFtpSession& s) {
        s.StandardLogin();
        s.Answer("250 CWD ok");
        ServePassiveStore(s);
    });
    Configure(client, good);
    const Outcome outcome = OutcomeOf([&] {
        client.Connect();
        client.ChangeDir("pub");
        client.Put(file, "feed.rdf");
    });
    // This is EXPECT and not ASSERT, so after a failure the session is still closed and the server
    // joined.
    EXPECT_EQ(outcome.error, "");
    client.Quit();
    // The stored bytes are compared after the script has been joined, when the server is done
    // receiving.
    good.Join();
    EXPECT_EQ(good.Data(), bytes);
}

TEST(FtpHostile, EndlessRepliesFailAtTheReaderBounds) {
    enum class Step { Connect, ChangeDir };
    // At 60006 bytes the line stays under the limit of 65536 for one line, so the limit on the
    // whole reply has to stop it: 17 such lines make 1020102 bytes, and the 18th passes 1048576.
    const std::string longLine = "220-" + std::string(60000, 'x') + "\r\n";
    const struct {
        const char* name;
        std::function<size_t(ScriptedFtpSession&)> serve; // returns the bytes sent
        // The count is what the server managed to send before the connection went away; it goes
        // into the printed figure and isn't checked.
        Step step;
        // Where replies are complete but never stop coming, no reader bound applies. The first
        // "220 Ready" passes as the greeting, a further one is taken as the answer to a login
        // command, and there 220 is an error carrying the reply's own text.
        std::string message;
    } cases[] = {
        {"endless multi-line greeting",
         [](ScriptedFtpSession& s) {
             s.Send("220-Welcome\r\n");
             // These lines are 23 bytes long, so 4096 of them come to about 94 KB and the line
             // count is reached long before the byte limit.
             return s.SendEndlessly("220-and there is more\r\n");
         },
         Step::Connect, LinesBound},
        {"endless greeting of long lines",
         [&](ScriptedFtpSession& s) {
             s.Send("220-Welcome\r\n");
             return s.SendEndlessly(longLine);
         },
         Step::Connect, LinesBound},
        {"one line of megabytes without a line end",
         [](ScriptedFtpSession& s) {
             // Four bytes of code and blank plus the first block of 65536 already exceed the
             // longest line allowed, though no line end has been seen.
             s.Send("220 ");
             return s.SendEndlessly(std::string(65536, 'x'));
         },
         Step::Connect, LineBound},
        {"endless single-line replies",
         [](ScriptedFtpSession& s) { return s.SendEndlessly("220 Ready\r\n"); }, Step::Connect,
         "220 Ready"},
        {"endless empty lines", [](ScriptedFtpSession& s) { return s.SendEndlessly("\r\n"); },
         Step::Connect, EmptyReply},
        {"endless reply to a later command",
         [](ScriptedFtpSession& s) {
             s.StandardLogin();
             // The command is read first, so the endless reply arrives as the answer to ChangeDir
             // and not as spare input after the login.
             s.ReadCommand();
             s.Send("250-Here it comes\r\n");
             // The lines begin with a blank instead of a code, so none of them can close the reply
             // opened by "250-".
             return s.SendEndlessly(" and on\r\n");
         },
         Step::ChangeDir, LinesBound},
    };
    for (const auto& c : cases) {
        // Written on the server's thread and read here, hence atomic.
        std::atomic<size_t> served{0};
        ScriptedFtpServer server([&](ScriptedFtpSession& s) { served = c.serve(s); });
        TFtpClient client;
        Configure(client, server);
        size_t received = 0;
        std::vector<std::string> events;
        // Counts raw bytes as the client takes them in, which is how the test sees that reading
        // stopped and not merely that an error was raised.
        client.Events.Received = [&](std::string_view bytes) { received += bytes.size(); };
        client.Events.Disconnected = [&] { events.push_back("disconnected"); };
        const Clock::time_point start = Clock::now();
        const Outcome outcome = OutcomeOf([&] {
            client.Connect();
            if (c.step == Step::ChangeDir)
                client.ChangeDir("pub");
        });
        const double seconds = Seconds(Clock::now() - start);
        server.Join();
        std::printf("[ figure ] %s: %.3f s, %zu bytes read of %zu sent, to \"%s\"\n", c.name,
                    seconds, received, served.load(), outcome.error.c_str());
        EXPECT_EQ(outcome.error, c.message) << c.name;
        // Five seconds is half of the Timeout set by Configure, so passing means a bound ended the
        // reply and not the clock.
        EXPECT_LT(seconds, 5.0) << c.name;
        // The client stops reading soon after the bound; the server would have gone on.
        EXPECT_LT(received, TFtpReplyReader::MaxReplyBytes + 2 * TFtpReplyReader::MaxLineLength)
            << c.name;
        EXPECT_FALSE(client.Connected()) << c.name;
        // Exactly one notice is expected: a second one, or none, fails as well.
        EXPECT_EQ(events, std::vector<std::string>{"disconnected"}) << c.name;
        ExpectNormalUpload(client);
    }
}

TEST(FtpHostile, NulBytesAndEmptyReplies) {
    using namespace std::string_literals;
    // The code and the end of a multi-line reply are read from the bytes as they are; a NUL
    // anywhere else is a character of the text, and the error message keeps what follows it. A
    // reply with no text fails with a message that says so, not with an empty one.
    const struct {
        const char* name;
        // The s suffix keeps the whole literal with its NUL; built from a plain literal, the
        // string would end at the first NUL and the case would test nothing.
        std::string reply;
        int code; // of the reply error; -1 when the step succeeds
        // A NUL shows up as a blank in the message, so "25\0 CWD ok" is reported with two blanks
        // after 25. Its code is 0 because the first three bytes aren't all digits.
        std::string message;
    } cases[] = {
        {"in the text of a success", "250 CWD\0 ok"s, -1, ""},
        {"in the text of a failure", "550 No\0such folder"s, 550, "550 No such folder"},
        {"before the code", "\0"s + "250 CWD ok", 0, " 250 CWD ok"},
        {"inside the code", "25\0 CWD ok"s, 0, "25  CWD ok"},
        {"where a multi-line reply would end", "250-a\r\n250\0not the end\r\n250 ok"s, -1, ""},
        {"the whole line", "\0"s, 0, EmptyReply},
        {"an empty line", "", 0, EmptyReply},
    };
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "<rdf/>\n");
    // One session serves all cases, with one answer per ChangeDir in table order. A reply that was
    // split or only partly consumed would shift every later answer by one and show up in the
    // following cases.
    ScriptedFtpServer server([&](ScriptedFtpSession& s) {
        // The greeting holds a NUL too, so the Connect below has to accept one in the text before
        // any case runs.
        s.Reply("220 Scripted\0 server ready"s);
        s.Answer("331 Password required");
        s.Answer("230 Logged in");
        s.Answer("200 Type set");
        s.Answer("215 UNIX Type: L8");
        for (const auto& c : cases)
            s.Answer(c.reply);
        ServePassiveStore(s);
    });
    TFtpClient client;
    Configure(client, server);
    ASSERT_EQ(OutcomeOf([&] { client.Connect(); }).error, "");
    for (const auto& c : cases) {
        const Outcome outcome = OutcomeOf([&] { client.ChangeDir("pub"); });
        EXPECT_EQ(outcome.error, c.message) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
        // A refused or unreadable reply leaves the connection open, unlike a reply that breaks the
        // reader's bounds, after which the client is disconnected.
        EXPECT_TRUE(client.Connected()) << c.name;
    }
    // Nothing was left over to be taken for the answer to a later command.
    EXPECT_EQ(OutcomeOf([&] { client.Put(file, "a.rdf"); }).error, "");
    client.Quit();
    server.Join();
    EXPECT_EQ(server.Data(), "<rdf/>\n");
}

TEST(FtpHostile, StallEndsWithin100MsOfAnAbortFromAnotherThread) {
    enum class Step { Connect, ChangeDir, Put };
    TempFolder folder;
    // 32 MiB is meant to be far more than the socket buffers take up, so Put is still sending when
    // the server stops reading.
    const std::string big = folder.Write("big.rdf", PatternBytes(32 * 1024 * 1024));
    const struct {
        const char* name;
        ScriptedFtpServer::Script script;
        Step step;
        // Set for the one case without a scripted server; it selects the setup, the settings and
        // the expected message below.
        bool connectHangs = false;
    } cases[] = {
        // The listener's queue is full, so the connect attempt itself never completes.
        {"the connection is never accepted", nullptr, Step::Connect, true},
        {"no greeting after the connection", [](ScriptedFtpSession& s) { s.DrainUntilClosed(); },
         Step::Connect},
        {"no answer to a command",
         [](ScriptedFtpSession& s) {
             s.StandardLogin();
             s.DrainUntilClosed();
         },
         Step::ChangeDir},
        {"the transfer stalls part way",
         [](ScriptedFtpSession& s) {
             s.StandardLogin();
             OpenPassiveStore(s);
             // Only this much is taken from the data connection. After that the server attends to
             // the command connection alone, where the ABOR expected below arrives.
             s.ReceiveData(65536); // then reads no more
             s.DrainUntilClosed();
         },
         Step::Put},
    };
    for (const auto& c : cases) {
        // Optional because the hanging case uses a bare listening socket instead, which nobody
        // accepts from.
        std::optional<ScriptedFtpServer> server;
        std::uint16_t hangingPort = 0;
        int listener = -1, filler = -1;
        if (c.connectHangs) {
            listener = corvane_test::ListenOnLoopback(hangingPort);
            ::listen(listener, 0);
            // With a backlog of 0, Linux still lets one finished connection wait. This socket
            // takes that place, so the client's own attempt gets no answer.
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(hangingPort);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        } else {
            server.emplace(c.script);
        }
        TFtpClient client;
        if (server) {
            Configure(client, *server);
        } else {
            client.Settings.Host = "127.0.0.1";
            client.Settings.Port = hangingPort;
        }
        // With an hour to wait, the abort is the only thing that can end the step in the time
        // checked below.
        client.Settings.Timeout = std::chrono::hours(1);
        std::int64_t sent = 0;
        client.Events.Work = [&](std::int64_t count) { sent = count; };
        // Later steps need a session that is logged in. Connecting here, before the abort thread
        // starts, keeps the login out of the stall being measured.
        if (c.step != Step::Connect) {
            ASSERT_EQ(OutcomeOf([&] { client.Connect(); }).error, "") << c.name;
        }
        std::atomic<Clock::rep> aborted{0};
        std::thread aborter([&] {
            // Gives the step time to reach its stall, so the abort meets a blocked call and not
            // one that is about to start.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The moment is stored before Abort is called, so the measured time includes the abort
            // call itself.
            aborted = Clock::now().time_since_epoch().count();
            client.Abort();
        });
        const Outcome outcome = OutcomeOf([&] {
            switch (c.step) {
            case Step::Connect:
                client.Connect();
                break;
            case Step::ChangeDir:
                client.ChangeDir("pub");
                break;
            case Step::Put:
                client.Put(big, "big.rdf");
                break;
            }
        });
        // Taken before the join, so waiting for the other thread isn't counted.
        const Clock::time_point end = Clock::now();
        // The join makes sure that the abort moment has been stored and that Abort has returned
        // before the client is used again.
        aborter.join();
        if (server)
            server->Join();
        if (listener >= 0) {
            ::close(filler);
            ::close(listener);
        }
        const double afterAbort = Seconds(end - Clock::time_point(Clock::duration(aborted)));
        std::printf("[ figure ] %s: abort to end %.3f s\n", c.name, afterAbort);
        EXPECT_LT(afterAbort, 0.1) << c.name;
        EXPECT_FALSE(client.Connected()) << c.name;
        // During a hanging connect there is no command connection yet, so no ABOR can be sent and
        // the error is a different one. In the other cases ABOR must be the last command the
        // server saw.
        if (c.connectHangs) {
            EXPECT_EQ(outcome.error, "Connection Closed Gracefully.") << c.name;
        } else {
            EXPECT_EQ(outcome.error, Aborted) << c.name;
            EXPECT_EQ(server->Commands().back(), "ABOR") << c.name;
        }
        if (c.step == Step::Put) {
            // The last progress count must be short of the full 33554432 bytes; otherwise the
            // abort would have come after the data was out.
            EXPECT_LT(sent, 32 * 1024 * 1024) << "the transfer did stall";
        }
        // The callback writes to a local of this round, so it is detached before the client
        // uploads again.
        client.Events.Work = nullptr;
        ExpectNormalUpload(client);
    }
}

} // namespace
