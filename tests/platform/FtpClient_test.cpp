// The FTP client against a scripted server that sends exactly the replies a case needs.
#include "platform/Cp932.h"
#include "platform/FtpClient.h"
#include "platform/IdleLimit.h"

#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using corvane_test::OpenPassiveStore;
using corvane_test::PassiveReplyFor;
using corvane_test::PatternBytes;
using corvane_test::ScriptedFtpServer;
using corvane_test::ScriptedFtpSession;
using corvane_test::ServePassiveStore;
using corvane_test::TempFolder;
using Commands = std::vector<std::string>;

namespace {

// What the client reported, in order.
struct Reports {
    std::vector<std::string> events;
    // The control connection's text in both directions, joined together, so a test can search
    // across the borders of single reports.
    std::string sent;
    std::string received;
    // -1 means that WorkBegin was not reported, which a size of 0 could not show.
    std::int64_t workMax = -1;
    std::vector<std::int64_t> work;
    int workEnds = 0;

    // The handlers keep a pointer to this object, so it has to stay where it is while the client
    // can still report. Attaching replaces handlers set earlier, and a handler set later replaces
    // one of these.
    void Attach(TFtpClient& client) {
        client.Events.Connected = [this] { events.push_back("connected"); };
        client.Events.Disconnected = [this] { events.push_back("disconnected"); };
        client.Events.Sent = [this](std::string_view b) { sent.append(b); };
        client.Events.Received = [this](std::string_view b) { received.append(b); };
        client.Events.WorkBegin = [this](std::int64_t max) { workMax = max; };
        client.Events.Work = [this](std::int64_t count) { work.push_back(count); };
        client.Events.WorkEnd = [this] { ++workEnds; };
    }
};

// Ten seconds bound the wait if a script and the client get out of step. Tests of the limit itself
// set Timeout again after this call.
void Configure(TFtpClient& client, const ScriptedFtpServer& server, bool passive,
               const char* host = "127.0.0.1") {
    client.Settings.Host = host;
    client.Settings.Port = server.Port();
    client.Settings.User = "alice";
    client.Settings.Password = "s3cret";
    client.Settings.Passive = passive;
    client.Settings.Timeout = std::chrono::seconds(10);
}

// The text must match exactly. Errors for refused replies are caught here as well, while an
// exception of an unrelated type passes through and fails the test by itself.
void ExpectMessage(const std::function<void()>& step, const std::string& message) {
    try {
        step();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const ENetworkError& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST(FtpClient, PassiveUploadSendsExactCommandsAndData) {
    TempFolder folder;
    const std::string bytes = PatternBytes(100000);
    const std::string file = folder.Write("feed.rdf", bytes);
    // The script plays the server's side while the client's blocking calls run in the test. Join
    // waits for it to end, so commands and data are compared only when they are complete.
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        // Takes the four login commands, user, pass, type and syst, so a test's own first command
        // is number 4 when counted from 0.
        s.StandardLogin();
        s.Answer("250 CWD ok");
        ServePassiveStore(s);
    });
    TFtpClient client;
    Configure(client, server, true);
    Reports reports;
    reports.Attach(client);

    client.Connect();
    client.ChangeDir("pub/rss");
    client.Put(file, "index.rdf");
    EXPECT_TRUE(client.Connected());
    client.Abort();
    client.Quit();
    server.Join();

    EXPECT_EQ(server.Commands(),
              (Commands{"user alice", "pass s3cret", "type A", "syst", "CWD pub/rss", "PASV",
                        "STOR index.rdf", "ABOR", "Quit"}));
    // The password never reaches a report.
    EXPECT_EQ(reports.sent, "user alice\r\npass *****\r\ntype A\r\nsyst\r\nCWD pub/rss\r\nPASV\r\n"
                            "STOR index.rdf\r\nABOR\r\nQuit\r\n");
    EXPECT_EQ(server.Data(), bytes);
    EXPECT_EQ(reports.events, (std::vector<std::string>{"connected", "disconnected"}));
    EXPECT_EQ(reports.workMax, 100000);
    ASSERT_FALSE(reports.work.empty());
    EXPECT_EQ(reports.work.back(), 100000);
    // The counts are running totals, not sizes of pieces. Starting from 0, each must be larger
    // than the one before, by no more than one piece, and the last must equal the file size.
    std::int64_t previous = 0;
    for (std::int64_t count : reports.work) {
        EXPECT_GT(count, previous);
        EXPECT_LE(count - previous, static_cast<std::int64_t>(TFtpClient::MaxPieceSize));
        previous = count;
    }
    EXPECT_EQ(reports.workEnds, 1);
}

TEST(FtpClient, ActiveUploadSendsExactCommandsAndAcceptsOnlyTheServer) {
    TempFolder folder;
    const std::string bytes = PatternBytes(70000, 7);
    const std::string file = folder.Write("feed.rdf", bytes);
    // Written by the script and read by the test, hence atomic. It starts as false, so the final
    // check also fails if the stranger never got a connection.
    std::atomic<bool> strangerClosed{false};
    ScriptedFtpServer server([&](ScriptedFtpSession& s) {
        s.StandardLogin();
        s.Answer("250 CWD ok");
        // Answer returns the command it replied to. Cutting off the five characters of "PORT "
        // leaves the address and port numbers that ConnectActive needs.
        const std::string port = s.Answer("200 PORT ok")->substr(5);
        s.Answer("150 Opening data connection");
        // A stranger gets there first; the client must turn it away and wait for the server.
        if (s.ConnectActive(port, "127.0.0.2"))
            strangerClosed = s.DataClosedByClient();
        // Connects to the same port a second time. This works only if the client went on listening
        // after it turned the first caller away.
        s.ConnectActive(port);
        s.ReceiveData();
        s.Reply("226 Transfer complete");
        // From here on the script reads but does not reply, so neither Abort nor Quit may depend
        // on an answer.
        s.DrainUntilClosed();
    });
    TFtpClient client;
    Configure(client, server, false);

    client.Connect();
    client.ChangeDir("");
    client.Put(file, "");
    client.Abort();
    client.Quit();
    server.Join();

    const Commands commands = server.Commands();
    ASSERT_EQ(commands.size(), 9u);
    // An empty folder is still sent, with the space after the command, and an empty file name
    // turns STOR into STOU.
    EXPECT_EQ(commands[4], "CWD ");
    // The last two numbers are the data port, which differs from run to run, so only the address
    // in front of them is compared.
    EXPECT_EQ(commands[5].rfind("PORT 127,0,0,1,", 0), 0u) << commands[5];
    EXPECT_EQ(commands[6], "STOU ");
    EXPECT_EQ(commands[7], "ABOR");
    EXPECT_EQ(commands[8], "Quit");
    EXPECT_TRUE(strangerClosed);
    EXPECT_EQ(server.Data(), bytes);
}

TEST(FtpClient, MultiLineRepliesAndRepliesSharingOneRead) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "<rdf/>\n");
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        // The notice lines carry no code and come to nearly 59 KB, so the reply has to be gathered
        // over many reads, and none of those lines may be taken for its end.
        std::string greeting = "220-Welcome\r\n";
        for (int i = 0; i < 3000; ++i)
            greeting += "  notice line " + std::to_string(i) + "\r\n";
        s.Send(greeting + "220 Ready\r\n");
        s.ReadCommand();
        // A hyphen after the code means that more lines follow, even when the code is repeated.
        // Only the line with a space after 331 ends the reply.
        s.Send("331-Password\r\n331-is\r\n331 required\r\n");
        s.ReadCommand();
        // A bare code with neither space nor text ends a reply too.
        s.Send("230-Hello\r\n230\r\n");
        s.Answer("200 Type set");
        // A refused syst does not stop the login; the client goes on to the next command.
        s.Answer("500 syst not understood");
        s.Answer("250 CWD ok");
        ServePassiveStore(s);
    });
    // The final reply comes with the preliminary one, in one piece, before any data.
    ScriptedFtpServer together([](ScriptedFtpSession& s) {
        s.StandardLogin();
        s.Answer("250 CWD ok");
        // The last argument is empty because 226 has already gone out together with 150. The
        // client must keep what it read beyond the first reply and use it after sending the data;
        // otherwise it would wait for a reply that never comes.
        ServePassiveStore(s, "150 Go ahead\r\n226 Transfer complete\r\n", "");
    });
    for (ScriptedFtpServer* each : {&server, &together}) {
        TFtpClient client;
        Configure(client, *each, true);
        Reports reports;
        reports.Attach(client);
        client.Connect();
        client.ChangeDir("x");
        client.Put(file, "a.rdf");
        client.Quit();
        each->Join();
        EXPECT_EQ(each->Data(), "<rdf/>\n");
        EXPECT_EQ(each->Commands(), (Commands{"user alice", "pass s3cret", "type A", "syst",
                                              "CWD x", "PASV", "STOR a.rdf", "Quit"}));
        // Makes sure that this server's replies did come one right after the other, with nothing
        // in between.
        if (each == &together) {
            EXPECT_NE(reports.received.find("150 Go ahead\r\n226 Transfer complete\r\n"),
                      std::string::npos);
        }
    }
}

TEST(FtpClient, UserAcceptedAtOnceGetsNoPass) {
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        s.Reply("220 Ready");
        // A 230 in answer to the user name completes the login. A pass command sent anyway would
        // take the answer meant for type and shift the later replies by one.
        s.Answer("230 No password needed");
        s.Answer("200 Type set");
        s.Answer("215 UNIX");
        s.DrainUntilClosed();
    });
    TFtpClient client;
    Configure(client, server, true);
    client.Connect();
    client.Quit();
    server.Join();
    EXPECT_EQ(server.Commands(), (Commands{"user alice", "type A", "syst", "Quit"}));
}

TEST(FtpClient, PassiveAddressIsTakenFromTheControlConnection) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "data\n");
    // Without parentheses, and naming hosts that are not the server: the data still goes to the
    // server, on the port of the reply.
    using ReplyFor = std::function<std::string(const std::string& portNumbers)>;
    // Each entry gets the two port numbers as text and puts a foreign address in front of them. A
    // client that trusted the address would never reach the waiting script.
    const std::vector<ReplyFor> replies = {
        [](const std::string& p) { return "227 Entering Passive Mode 10,9,8,7," + p; },
        [](const std::string& p) { return "227 Entering Passive Mode (192,0,2,33," + p + ")."; },
    };
    for (const ReplyFor& replyFor : replies) {
        ScriptedFtpServer server([&](ScriptedFtpSession& s) {
            s.StandardLogin();
            const std::uint16_t port = s.ListenPassive();
            // The port is sent as high byte and low byte: 5000 becomes 19,136, since 19 * 256 +
            // 136 = 5000.
            s.Answer(replyFor(std::to_string(port >> 8) + "," + std::to_string(port & 0xFF)));
            s.ReadCommand();
            s.AcceptPassive(3000);
            s.Reply("150 Go ahead");
            s.ReceiveData();
            s.Reply("226 Done");
            s.DrainUntilClosed();
        });
        TFtpClient client;
        Configure(client, server, true);
        client.Connect();
        client.Put(file, "a.rdf");
        client.Quit();
        server.Join();
        EXPECT_EQ(server.Data(), "data\n") << server.Commands()[4];
        // Exactly one connection, so the client did not first try its luck elsewhere on the
        // server.
        EXPECT_EQ(server.DataConnections(), 1);
    }
}

TEST(FtpClient, UnreadablePassiveReplyFailsWithoutConnecting) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "data\n");
    // Only the part before the port is bad: a number over 255, one number too few, two too many,
    // or a letter. The real port is appended, so a client that read the reply loosely could still
    // connect.
    for (const std::string numbers : {"127,0,0,300,", "127,0,0,", "127,0,0,1,2,3,", "a,0,0,1,"}) {
        // Starts as true, so the test cannot pass unless the script really got as far as looking
        // for a connection.
        std::atomic<bool> attempted{true};
        ScriptedFtpServer server([&](ScriptedFtpSession& s) {
            s.StandardLogin();
            const std::uint16_t port = s.ListenPassive();
            s.Answer("227 Entering Passive Mode (" + numbers + std::to_string(port >> 8) + "," +
                     std::to_string(port & 0xFF) + ")");
            // The client's end is awaited first. A connection it had made would by then be waiting
            // at the listening socket, so a short look afterwards is enough.
            s.DrainUntilClosed();
            attempted = s.AcceptPassive(100);
        });
        TFtpClient client;
        Configure(client, server, true);
        client.Connect();
        EXPECT_THROW(client.Put(file, "a.rdf"), EFtpProtocolError) << numbers;
        client.Quit();
        server.Join();
        EXPECT_FALSE(attempted) << numbers;
        EXPECT_EQ(server.Commands().back(), "Quit");
        // Six commands are the four of the login, PASV and Quit.
        EXPECT_EQ(server.Commands().size(), 6u) << "no store command after a bad reply";
    }
}

TEST(FtpClient, ParsePassiveReply) {
    const auto ok = ParsePassiveReply("227 Entering Passive Mode (10,1,2,3,4,5).");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Host, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
    // The fifth number is the high byte of the port and the sixth the low byte: 4,5 gives 1029.
    EXPECT_EQ(ok->Port, 4 * 256 + 5);
    EXPECT_EQ(ParsePassiveReply("227 127,0,0,1,255,255")->Port, 0xFFFF);
    EXPECT_EQ(ParsePassiveReply("227 ok 127,0,0,1,0,21")->Port, 21);
    EXPECT_EQ(ParsePassiveReply("227 x ( 127, 0, 0, 1, 0, 21 )")->Port, 21);
    // Refused are a missing address, port 0, a number over 255, an empty or negative number, seven
    // numbers, a number of four digits, an equals sign in front and parentheses the wrong way
    // round.
    for (const char* bad :
         {"227 Entering Passive Mode", "227 (127,0,0,1,0,0)", "227 (127,0,0,1,256,1)",
          "227 (127,0,0,1,,1)", "227 (1,2,3,4,5,6,7)", "227 (-1,0,0,1,0,21)", "227 =127,0,0,1,0,21",
          "227 (0127,0,0,1,0,21)", "227 )1,2,3,4,5,6(", ""})
        EXPECT_FALSE(ParsePassiveReply(bad)) << bad;
}

TEST(FtpClient, RepliesOutsideTheExpectedFailWithTheirLastLine) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "data\n");
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        s.StandardLogin();
        // The exception carries only the closing line of a reply of several lines, as the checks
        // below show.
        s.Send("550-Cannot go there.\r\n550 No such folder.\r\n");
        s.ReadCommand();
        // Both final replies are sent for one store. The client has to judge the transfer by the
        // first, 426; taking the later 226 would report a broken upload as done.
        ServePassiveStore(s, "150 Go ahead\r\n",
                          "426 Connection closed; transfer aborted.\r\n226 ABOR ok\r\n");
        s.DrainUntilClosed();
    });
    TFtpClient client;
    Configure(client, server, true);
    client.Connect();
    try {
        client.ChangeDir("");
        ADD_FAILURE() << "CWD was refused";
    } catch (const EFtpReplyError& e) {
        EXPECT_EQ(e.Code(), 550);
        EXPECT_STREQ(e.what(), "550 No such folder.");
    }
    EXPECT_TRUE(client.Connected());
    // A broken-off transfer is an error even though the server then says 226.
    ExpectMessage([&] { client.Put(file, "a.rdf"); }, "426 Connection closed; transfer aborted.");
    // A refused command or a failed transfer does not end the session, so Quit can still be sent.
    EXPECT_TRUE(client.Connected());
    client.Quit();
    server.Join();
    EXPECT_EQ(server.Commands().back(), "Quit");
}

TEST(FtpClient, ServerClosingInTheMiddle) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "data\n");
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        s.StandardLogin();
        s.Answer("421 Service not available, closing control connection.");
        s.Close();
    });
    TFtpClient client;
    Configure(client, server, false);
    Reports reports;
    reports.Attach(client);
    client.Connect();
    ExpectMessage([&] { client.ChangeDir("pub"); },
                  "421 Service not available, closing control connection.");
    // Waits until the server's side is closed, so that Put meets a dead connection and not one
    // that is about to close.
    server.Join();
    // Just the type is checked, because the failure may show itself when sending or when reading,
    // with different texts.
    EXPECT_THROW(client.Put(file, "a.rdf"), ENetworkError);
    EXPECT_FALSE(client.Connected());
    // The loss is reported once, however many calls fail after it.
    EXPECT_EQ(reports.events, (std::vector<std::string>{"connected", "disconnected"}));
    ExpectMessage([&] { client.ChangeDir("pub"); }, "Connection Closed Gracefully.");
}

TEST(FtpClient, LoginFailureClosesTheConnection) {
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        s.Reply("220 Ready");
        s.Answer("331 Password required");
        s.Answer("530 Login incorrect.");
        s.DrainUntilClosed();
    });
    TFtpClient client;
    Configure(client, server, true);
    Reports reports;
    reports.Attach(client);
    // Connect itself closes the connection when the login is refused, so the caller has nothing to
    // clean up. Both events are still reported, as the connection had been made before the login
    // began.
    ExpectMessage([&] { client.Connect(); }, "530 Login incorrect.");
    EXPECT_FALSE(client.Connected());
    // The script ends only when the client closes its side, so a connection left open would keep
    // this call waiting.
    server.Join();
    EXPECT_EQ(reports.events, (std::vector<std::string>{"connected", "disconnected"}));
    ExpectMessage([&] { client.ChangeDir(""); }, "Connection Closed Gracefully.");
}

// The idle limit, below a second as above: a server silent at its greeting, or after it took the
// store command and the data connection, ends the step near the limit with the limit's message;
// zero waits until an abort.
TEST(FtpClient, IdleLimitEndsASilentServerNearTheLimit) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "data\n");
    const auto limit = std::chrono::milliseconds(400);
    const struct {
        const char* name;
        ScriptedFtpServer::Script script;
        // Tells whether the silence comes after the login. If so, Connect is done before the clock
        // starts and Put is the step that is measured.
        bool loggedIn;
    } cases[] = {
        {"greeting", [](ScriptedFtpSession& s) { s.DrainUntilClosed(); }, false},
        {"store",
         [](ScriptedFtpSession& s) {
             s.StandardLogin();
             const std::uint16_t port = s.ListenPassive();
             s.Answer(PassiveReplyFor(port));
             s.ReadCommand();
             s.AcceptPassive();
             s.DrainUntilClosed();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server(c.script);
        TFtpClient client;
        Configure(client, server, true);
        client.Settings.Timeout = limit;
        if (c.loggedIn)
            client.Connect();
        // Taken after the login, so that only the silent step counts, and from a clock that does
        // not jump when the system time is set.
        const auto start = std::chrono::steady_clock::now();
        try {
            if (c.loggedIn)
                client.Put(file, "a.rdf");
            else
                client.Connect();
            ADD_FAILURE() << "no error";
        } catch (const ENetworkError& e) {
            EXPECT_EQ(e.what(), IdleLimitMessage(limit));
            // The limit is written in seconds with a fraction: 400 ms reads 0.4, not 0.
            EXPECT_NE(std::string(e.what()).find("0.4 秒"), std::string::npos);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, limit);
        // The step may not end before the limit. The extra second above it, 1400 ms in all, leaves
        // room for a busy machine.
        EXPECT_LT(took, limit + std::chrono::milliseconds(1000));
        EXPECT_FALSE(client.Connected());
        server.Join();
    }

    ScriptedFtpServer server([](ScriptedFtpSession& s) { s.DrainUntilClosed(); });
    TFtpClient client;
    Configure(client, server, true);
    client.Settings.Timeout = std::chrono::milliseconds(0);
    std::atomic<bool> ended{false};
    std::string error;
    // With no limit Connect blocks until the abort, so it needs a thread of its own while the test
    // watches from outside.
    std::thread waiter([&] {
        try {
            client.Connect();
        } catch (const ENetworkError& e) {
            error = e.what();
        }
        // Set after error is written. A check that finds ended true can therefore read the text
        // without a race.
        ended = true;
    });
    // Longer than the 1400 ms allowed above, so a zero mistaken for that limit would have ended
    // the wait by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(ended) << error;
    client.Abort();
    waiter.join();
    // The abort ends the wait with some other message; it must not pass for a time-out.
    EXPECT_EQ(error.find("タイムアウト"), std::string::npos) << error;
    server.Join();
}

TEST(FtpClient, AbortFromAnotherThreadEndsAWaitAtOnce) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "data\n");
    // The server takes the data connection but never answers the store command.
    auto silentStore = [](ScriptedFtpSession& s) {
        s.StandardLogin();
        const std::uint16_t port = s.ListenPassive();
        s.Answer(PassiveReplyFor(port));
        s.ReadCommand();
        s.AcceptPassive();
        s.DrainUntilClosed();
    };
    struct Case {
        bool quitToo;
        std::string message;
    };
    for (const Case& c : {Case{true, "Connection Closed Gracefully."},
                          Case{false, std::string("FTPの転送を中止しました。")}}) {
        ScriptedFtpServer server(silentStore);
        TFtpClient client;
        Configure(client, server, true);
        // One hour rules out the limit as the cause: if Put returns, the abort ended it.
        client.Settings.Timeout = std::chrono::hours(1);
        Reports reports;
        reports.Attach(client);
        std::atomic<bool> storeSent{false};
        // Set after Attach, so it replaces the handler there and has to add to reports.sent
        // itself. It runs while Put sends and tells the other thread when the store command has
        // gone out.
        client.Events.Sent = [&](std::string_view b) {
            reports.sent.append(b);
            if (reports.sent.find("STOR") != std::string::npos)
                storeSent = true;
        };
        client.Connect();
        std::thread aborter([&] {
            while (!storeSent)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Gives Put a moment to get from sending the command to waiting for the reply, so that
            // the abort meets a real wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.quitToo)
                client.AbortAndQuit();
            else
                client.Abort();
        });
        // The text depends on the call: AbortAndQuit ends the step as a plain closing, Abort alone
        // as a transfer that was stopped.
        ExpectMessage([&] { client.Put(file, "a.rdf"); }, c.message);
        aborter.join();
        EXPECT_FALSE(client.Connected());
        server.Join();
        const Commands commands = server.Commands();
        // The last command shows how far each call goes: Abort sends ABOR only, and AbortAndQuit
        // follows it with Quit. Either way the connection is closed.
        EXPECT_EQ(commands.back(), c.quitToo ? "Quit" : "ABOR");
        EXPECT_EQ(reports.events.back(), "disconnected");
    }
}

TEST(FtpClient, AbortDuringHostLookupAndConnect) {
    TFtpClient client;
    // Names under .invalid are reserved and never resolve, so Connect can only fail here. Whether
    // the abort or the lookup comes first depends on timing, and both must end in the same type of
    // error.
    client.Settings.Host = "host.invalid";
    client.Settings.Port = 21;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client.Abort();
    });
    // Either the lookup fails by itself or the abort ends it; it never waits for the time-out.
    EXPECT_THROW(client.Connect(), ENetworkError);
    aborter.join();
    EXPECT_FALSE(client.Connected());
}

TEST(FtpClient, DroppedDataConnectionFailsTheTransfer) {
    TempFolder folder;
    // At 24 MiB the file is far larger than what the script reads, so the client should still be
    // sending when the connection drops.
    const std::string file = folder.Write("big.rdf", PatternBytes(24 * 1024 * 1024));
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        s.StandardLogin();
        OpenPassiveStore(s);
        // Reads a small part and then closes the data and the control connection without a final
        // reply, so no reply can explain the failure.
        s.ReceiveData(65536);
        s.CloseData();
        s.Close();
    });
    TFtpClient client;
    Configure(client, server, true);
    Reports reports;
    reports.Attach(client);
    client.Connect();
    EXPECT_THROW(client.Put(file, "a.rdf"), ENetworkError);
    EXPECT_EQ(reports.workMax, 24 * 1024 * 1024);
    // WorkEnd is reported once for a failed transfer too, so a progress display is always closed
    // after WorkBegin.
    EXPECT_EQ(reports.workEnds, 1);
    server.Join();
}

TEST(FtpClient, FileThatCannotBeOpenedFailsBeforeAnyCommand) {
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        s.StandardLogin();
        s.DrainUntilClosed();
    });
    TFtpClient client;
    Configure(client, server, true);
    client.Connect();
    // The file is opened before PASV is sent: the server sees the four login commands and Quit,
    // five in all, and the session stays usable.
    EXPECT_THROW(client.Put("/nonexistent/feed.rdf", "a.rdf"), EFileError);
    client.Quit();
    server.Join();
    EXPECT_EQ(server.Commands().back(), "Quit");
    EXPECT_EQ(server.Commands().size(), 5u);
}

TEST(FtpClient, HostNamesAndIpv6) {
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", "data\n");
    auto store = [](ScriptedFtpSession& s) {
        s.StandardLogin();
        ServePassiveStore(s);
    };
    {
        ScriptedFtpServer server(store);
        TFtpClient client;
        // The name may resolve to an IPv6 address as well, where this server does not listen, so
        // the client must go on to the next address if the first refuses.
        Configure(client, server, true, "localhost");
        client.Connect();
        client.Put(file, "a.rdf");
        client.Quit();
        server.Join();
        EXPECT_EQ(server.Data(), "data\n");
    }
    {
        ScriptedFtpServer server(store, /*ipv6=*/true);
        TFtpClient client;
        // Here the literal address has to work for the control connection and for the data
        // connection that Put opens.
        Configure(client, server, true, "::1");
        client.Connect();
        client.Put(file, "a.rdf");
        client.Quit();
        server.Join();
        EXPECT_EQ(server.Data(), "data\n");
    }
    {
        // PORT cannot name an IPv6 address.
        ScriptedFtpServer server(
            [](ScriptedFtpSession& s) {
                s.StandardLogin();
                s.DrainUntilClosed();
            },
            /*ipv6=*/true);
        TFtpClient client;
        Configure(client, server, false, "::1");
        client.Connect();
        // Put refuses before the transfer starts, and the control connection survives, as the Quit
        // that arrives afterwards shows.
        EXPECT_THROW(client.Put(file, "a.rdf"), ENetworkError);
        client.Quit();
        server.Join();
        EXPECT_EQ(server.Commands().back(), "Quit");
    }
}

TEST(FtpClient, LineBreaksInSettingsNeverReachTheServer) {
    // The user name is accepted at once, so the lists of commands below contain no pass.
    auto login = [](ScriptedFtpSession& s) {
        s.Reply("220 Ready");
        s.Answer("230 Welcome");
        s.Answer("200 Type set");
        s.Answer("215 UNIX");
        s.DrainUntilClosed();
    };
    {
        ScriptedFtpServer server(login);
        TFtpClient client;
        Configure(client, server, true);
        // Sent as it stands, this would reach the server as two commands, the second of which
        // deletes a file.
        client.Settings.User = "alice\r\nDELE index.html";
        EXPECT_THROW(client.Connect(), ENetworkError);
        server.Join();
        // Nothing at all was sent, not even the part of the name before the line break.
        EXPECT_EQ(server.Commands(), Commands{});
    }
    ScriptedFtpServer server(login);
    TFtpClient client;
    Configure(client, server, true);
    client.Connect();
    // A single line feed is enough for a refusal; it need not be the full pair. The connection
    // stays open, and the list below holds no trace of CWD.
    EXPECT_THROW(client.ChangeDir("pub\nDELE index.html"), ENetworkError);
    EXPECT_TRUE(client.Connected());
    client.Quit();
    server.Join();
    EXPECT_EQ(server.Commands(), (Commands{"user alice", "type A", "syst", "Quit"}));
}

TEST(FtpClient, RefusedConnectionAndBadPort) {
    std::uint16_t port = 0;
    // The system picks a free port and stores it in port, so the test does not rely on a fixed
    // number being unused.
    const int fd = corvane_test::ListenOnLoopback(port);
    ::close(fd); // nothing listens there now
    TFtpClient client;
    client.Settings.Host = "127.0.0.1";
    client.Settings.Port = port;
    EXPECT_THROW(client.Connect(), ENetworkError);
    // Above 65535, so it must be refused as it is. Cut down to 16 bits it would become 4464 and
    // name some other port.
    client.Settings.Port = 70000;
    EXPECT_THROW(client.Connect(), ENetworkError);
    EXPECT_FALSE(client.Connected());
}

} // namespace
