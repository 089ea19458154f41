// The HTTP GET of the feed import against a scripted server on 127.0.0.1.
#include "platform/HttpGet.h"
#include "platform/IdleLimit.h"

#include "tests/support/HttpTestServer.h"
#include "tests/support/SecureServers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Response = THttpTestServer::Response;

// Runs one GET, recording the body-end notices; returns the error message, or "" on success.
struct Fetch {
    std::string body;
    // One entry for each OnWorkEnd call, true for a complete body. An empty list means that no
    // body was ever reported as ended, which several tests tell apart from a body that broke off.
    std::vector<bool> workEnds;
    std::string error;
    // Stays 0 unless the server answered with a failing status, so network errors and status
    // errors can be told apart.
    int status = 0;

    THttpResult result;

    // The request runs inside the constructor, so a Fetch is finished once it is declared. The
    // zero default for the timeout means no idle limit.
    explicit Fetch(const std::string& url, size_t maxBody = THttpGet::DefaultMaxBodyBytes,
                   std::chrono::milliseconds timeout = {}, const std::string& caFile = "") {
        THttpGet http;
        http.MaxBodyBytes = maxBody;
        http.Timeout = timeout;
        http.CaFile = caFile;
        // The callback holds this, which is fine because the client is a local that ends before
        // the constructor does.
        http.OnWorkEnd = [this](bool completed) { workEnds.push_back(completed); };
        try {
            // The body is passed by reference, so whatever arrived before a failure can still be
            // checked.
            result = http.Get(url, body);
        } catch (const EHttpStatusError& e) {
            error = e.what();
            status = e.Status;
        } catch (const ENetworkError& e) {
            error = e.what();
        }
        // When Get throws it returns nothing, so the redirects followed up to the failure are
        // fetched from the client instead.
        if (!error.empty())
            result = http.LastResult();
    }
};

// The default body isn't empty, so a redirect's body that leaked into the final result would show.
Response Redirect(const std::string& status, const std::string& location,
                  const std::string& body = "<html>moved</html>") {
    return THttpTestServer::Status(status, body, "Location: " + location + "\r\n");
}

TEST(HttpGet, SendsExactlyTheFourRequestLines) {
    // The one scripted response answers all four requests.
    THttpTestServer server({Response(THttpTestServer::Ok("feed"))});
    // The port is part of the Host line because it isn't the default port of http.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    const std::string tail = "Accept: text/html, */*\r\n"
                             "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
    const struct {
        // The forms vary on purpose: a scheme in capitals with no path asks for "/", and an
        // address without a scheme is taken as http.
        std::string url;
        std::string requestLine;
    } cases[] = {
        {server.Url("/dir/feed.rdf?a=1&b=2"), "GET /dir/feed.rdf?a=1&b=2 HTTP/1.1\r\n"},
        {"HTTP://127.0.0.1:" + std::to_string(server.Port()), "GET / HTTP/1.1\r\n"},
        {"127.0.0.1:" + std::to_string(server.Port()) + "/x.rdf", "GET /x.rdf HTTP/1.1\r\n"},
        // A path with characters outside ASCII goes out percent-encoded as UTF-8.
        {server.Url("/フィード/é.rdf?q=日本"),
         "GET /%E3%83%95%E3%82%A3%E3%83%BC%E3%83%89/%C3%A9.rdf?q=%E6%97%A5%E6%9C%AC HTTP/1.1\r\n"},
    };
    for (const auto& c : cases) {
        const Fetch fetch(c.url);
        EXPECT_EQ(fetch.error, "") << c.url;
        EXPECT_EQ(fetch.body, "feed") << c.url;
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    // Whole requests are compared, so an added, missing or reordered header line fails here.
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], cases[i].requestLine + host + tail);
}

TEST(HttpGet, BodyIsDelimitedByLengthChunksOrClose) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/rdf+xml\r\n";
    const struct {
        const char* name;
        // Each piece has a delay in milliseconds before it, so the body arrives in two parts. The
        // final flag tells the server to hold the connection open; it is false where the close
        // itself has to mark the end of the body.
        Response response;
    } cases[] = {
        {"content length in pieces",
         {{{head + "Content-Length: 12\r\n\r\n<rdf", 0}, {":RDF/>\r\n", 80}}, true}},
        {"chunked",
         {{{head + "Transfer-Encoding: chunked\r\n\r\n4\r\n<rdf\r\n", 0},
           {"8\r\n:RDF/>\r\n\r\n0\r\n\r\n", 80}},
          true}},
        {"connection close", {{{head + "Connection: close\r\n\r\n<rdf:RDF/>\r\n", 0}}, false}},
    };
    for (const auto& c : cases) {
        THttpTestServer server({c.response});
        const Fetch fetch(server.Url("/feed.rdf"));
        EXPECT_EQ(fetch.error, "") << c.name;
        // The expected body is 12 bytes, which is the Content-Length given above and the sum of
        // the two chunks, 4 and 8. Chunk sizes and their line ends must not appear in it.
        EXPECT_EQ(fetch.body, "<rdf:RDF/>\r\n") << c.name;
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{true}) << c.name;
    }
}

TEST(HttpGet, StatusOtherThan2xxFailsAfterItsBodyWasRead) {
    const struct {
        Response response;
        // The message is the status code with the reason text, or the code alone when there is no
        // reason. The control byte in "Bad\x01News" comes out as a blank.
        const char* message;
        int status;
        const char* body;
    } cases[] = {
        {THttpTestServer::Status("404 Not Found", "<html>missing</html>"), "404 Not Found", 404,
         "<html>missing</html>"},
        // A redirect without a place to go is a status like any other.
        {THttpTestServer::Status("302 Found", "moved"), "302 Found", 302, "moved"},
        {THttpTestServer::Status("503", ""), "503", 503, ""},
        {THttpTestServer::Status("500 Bad\x01News", "x"), "500 Bad News", 500, "x"},
    };
    for (const auto& c : cases) {
        // The second response is bait: a client that followed the bare 302 would return "followed"
        // and make two requests.
        THttpTestServer server({c.response, THttpTestServer::Ok("followed")});
        const Fetch fetch(server.Url("/feed.rdf"));
        EXPECT_EQ(fetch.error, c.message);
        EXPECT_EQ(fetch.status, c.status);
        EXPECT_EQ(fetch.body, c.body);
        // The body did end properly, so the notice says true even though Get then throws for the
        // status.
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{true}) << c.message;
        EXPECT_EQ(server.Requests().size(), 1u) << "redirect followed: " << c.message;
    }
}

TEST(HttpGet, BrokenOrRefusedTransfersFail) {
    {
        // The header promises 100 bytes, but the server closes after the 9 of "only this". A close
        // before the promised length must count as a failure, and the bytes received are kept.
        THttpTestServer server(
            {{{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 0}}, false}});
        const Fetch fetch(server.Url());
        EXPECT_NE(fetch.error, "");
        EXPECT_EQ(fetch.body, "only this");
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{false});
    }
    {
        THttpTestServer server({THttpTestServer::Ok(std::string(5000, 'x'))});
        // The body of 5000 bytes is over the limit of 4096 given here. What was stored before the
        // refusal may be anything up to the limit.
        const Fetch fetch(server.Url(), 4096);
        EXPECT_EQ(fetch.error, std::string("応答が 4096 バイト より大きいため受け取れません"));
        EXPECT_LE(fetch.body.size(), 4096u);
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{false});
    }
    {
        std::string closedUrl;
        {
            // The server lives just long enough to lend its address. Once the block ends nothing
            // listens on that port, so the connection is refused.
            THttpTestServer gone({});
            closedUrl = gone.Url();
        }
        const Fetch fetch(closedUrl);
        EXPECT_NE(fetch.error, "");
        EXPECT_TRUE(fetch.workEnds.empty()) << "no response, no body end";
    }
}

TEST(HttpGet, OnlyHttpAndHttpsAreHandedToTheNetwork) {
    // Most of the URLs below carry this server's port, so a client that tried one of them over the
    // network could leave a request here.
    THttpTestServer server({THttpTestServer::Ok("plain")});
    const std::string port = std::to_string(server.Port());
    // Besides foreign schemes the list holds a URL with a line break, which could otherwise add a
    // header line to the request, a bare local path and the empty string.
    for (const std::string& url :
         {"ftp://127.0.0.1:" + port + "/x", "FTP://127.0.0.1:" + port,
          "dict://127.0.0.1:" + port + "/d", std::string("file:///etc/passwd"),
          std::string("file:/etc/passwd"), "gopher://127.0.0.1:" + port,
          "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1", std::string("/no/such/file.rdf"),
          std::string("")}) {
        const Fetch fetch(url);
        EXPECT_NE(fetch.error, "") << url;
        EXPECT_EQ(fetch.body, "") << url;
    }
    // Checked before the https attempt, which is allowed to reach this server.
    EXPECT_TRUE(server.Requests().empty());

    // A secure URL goes to the TLS layer, which fails cleanly against a plain-text server.
    const Fetch secure("https://127.0.0.1:" + port + "/");
    EXPECT_NE(secure.error, "");
    EXPECT_EQ(secure.body, "");
    EXPECT_TRUE(secure.workEnds.empty());
}

TEST(HttpGet, AbortFromAnotherThreadIsNeverLost) {
    // Two bytes are announced, none are sent and the connection stays open, so Get waits for the
    // body until it is aborted.
    THttpTestServer server({{{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", 0}}, true}});
    THttpGet http;
    bool workEnded = false;
    http.OnWorkEnd = [&](bool completed) {
        workEnded = true;
        // The headers had arrived, so the body is reported as ended, but not as complete.
        EXPECT_FALSE(completed);
    };
    std::string body;
    // While the body is awaited.
    std::thread aborter([&] {
        // Leaves time for the headers to arrive, so the abort falls into the wait for the body.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        http.Abort();
    });
    EXPECT_THROW(http.Get(server.Url(), body), ENetworkError);
    aborter.join();
    EXPECT_TRUE(workEnded);
    EXPECT_FALSE(http.Busy());

    // Before the request has started, as when a worker thread has not yet reached it: nothing
    // is sent.
    THttpTestServer untouched({THttpTestServer::Ok("never")});
    // The handler expects an incomplete body, and the last request below completes, so it has to
    // be removed.
    http.OnWorkEnd = nullptr;
    // No request is running here. The abort must be remembered and end the next Get before it
    // connects.
    http.Abort();
    body.clear();
    EXPECT_THROW(http.Get(untouched.Url(), body), ENetworkError);
    EXPECT_TRUE(untouched.Requests().empty());

    // The same client serves the next request normally.
    THttpTestServer next({THttpTestServer::Ok("again")});
    // The request that failed used up the remembered abort, so it doesn't carry over to this one.
    http.Get(next.Url(), body);
    EXPECT_EQ(body, "again");
}

// Redirects within http and https are followed, one GET each, and reported; only the last
// response's body is kept and reported as ended.
TEST(HttpGet, RedirectsWithinHttpAndHttpsAreFollowedAndReported) {
    // Declared before the first server because that one's redirect needs this address. Its own
    // redirect gives just a path, which has to be resolved against the server that sent it.
    THttpTestServer second(
        {Redirect("301 Moved Permanently", "/feed.rdf"), THttpTestServer::Ok("feed")});
    THttpTestServer first({Redirect("302 Found", second.Url("/old.rdf"))});
    const Fetch plain(first.Url("/start.rdf"));
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.body, "feed");
    // Three responses with a body were received, but one end is reported, the one for the feed.
    EXPECT_EQ(plain.workEnds, std::vector<bool>{true});
    EXPECT_EQ(plain.result.RequestedUrl, first.Url("/start.rdf"));
    // The list holds the targets as full URLs in the order followed, and leaves out the address
    // first asked for.
    EXPECT_EQ(plain.result.Redirects,
              (std::vector<std::string>{second.Url("/old.rdf"), second.Url("/feed.rdf")}));
    EXPECT_EQ(plain.result.FinalUrl, second.Url("/feed.rdf"));
    const auto requests = second.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The 27 characters reach just into the Host line, enough to show that the redirect was
    // followed with an ordinary GET for the new path.
    EXPECT_EQ(requests[1].substr(0, 27), "GET /feed.rdf HTTP/1.1\r\nHos");

    // From http to https, checked against the test's own authority.
    corvane_test::TempFolder certs, root;
    const corvane_test::TestCertificates ca(certs.Path());
    // The certificate names the IP address because the URL does; a host name in it wouldn't match.
    const std::string cert = ca.SignedByCa("https", "IP:127.0.0.1");
    root.Write("feed.rdf", "secure feed");
    const corvane_test::PyHttpsServer https(cert, root.Path());
    THttpTestServer toHttps({Redirect("308 Permanent Redirect", https.Url("/feed.rdf"))});
    // The test's own authority is passed in, since a certificate signed by it would otherwise fail
    // the check after the redirect.
    const Fetch secure(toHttps.Url("/feed.rdf"), THttpGet::DefaultMaxBodyBytes, {}, ca.CaFile());
    EXPECT_EQ(secure.error, "");
    EXPECT_EQ(secure.body, "secure feed");
    EXPECT_EQ(secure.result.Redirects, std::vector<std::string>{https.Url("/feed.rdf")});
    EXPECT_EQ(secure.workEnds, std::vector<bool>{true});
}

// Five redirects are followed, a sixth is not; a redirect to any scheme but http and https fails
// before anything is fetched from it. Each says why, and where the request had got to.
TEST(HttpGet, RedirectsBeyondFiveOrToAnotherSchemeAreRefused) {
    for (const int redirects : {5, 6}) {
        SCOPED_TRACE(redirects);
        std::vector<Response> script;
        // The requests run from /0.rdf to /5.rdf. With five redirects the sixth answer is the
        // feed; with six it is one more redirect, to /6.rdf.
        for (int i = 1; i <= redirects; ++i)
            script.push_back(Redirect("302 Found", "/" + std::to_string(i) + ".rdf"));
        script.push_back(THttpTestServer::Ok("end"));
        THttpTestServer server(script);
        const Fetch fetch(server.Url("/0.rdf"));
        // The count is 5 in both rounds, since a redirect that is refused isn't listed as
        // followed.
        EXPECT_EQ(fetch.result.Redirects.size(), 5u);
        if (redirects == 5) {
            EXPECT_EQ(fetch.error, "");
            EXPECT_EQ(fetch.body, "end");
            EXPECT_EQ(fetch.result.FinalUrl, server.Url("/5.rdf"));
            continue;
        }
        EXPECT_NE(fetch.error.find("リダイレクトが多すぎます"), std::string::npos) << fetch.error;
        EXPECT_NE(fetch.error.find(server.Url("/6.rdf")), std::string::npos) << fetch.error;
        EXPECT_EQ(fetch.body, "");
        EXPECT_TRUE(fetch.workEnds.empty());
        // Six requests are the first one and the five redirects followed; a seventh would have
        // fetched /6.rdf.
        EXPECT_EQ(server.Requests().size(), 6u) << "the sixth redirect was followed";
    }

    // Two of the locations below point at this server's port, so a client that followed them would
    // contact it.
    THttpTestServer target({THttpTestServer::Ok("never")});
    const std::string port = std::to_string(target.Port());
    for (const std::string& location :
         {"ftp://127.0.0.1:" + port + "/feed.rdf", std::string("file:///etc/passwd"),
          std::string("FILE:/etc/hostname"), "gopher://127.0.0.1:" + port + "/"}) {
        SCOPED_TRACE(location);
        THttpTestServer server({Redirect("301 Moved Permanently", location)});
        const Fetch fetch(server.Url("/feed.rdf"));
        EXPECT_NE(fetch.error.find("リダイレクト先"), std::string::npos) << fetch.error;
        EXPECT_NE(fetch.error.find("http と https"), std::string::npos) << fetch.error;
        EXPECT_EQ(fetch.body, "");
        EXPECT_TRUE(fetch.workEnds.empty());
        EXPECT_TRUE(fetch.result.Redirects.empty());
    }
    EXPECT_TRUE(target.Requests().empty());
}

// The idle limit, below a second: a server silent before its answer or in the middle of its
// body ends the request near the limit; one that is slow but never silent that long is waited
// for however long it takes; zero waits until an abort.
TEST(HttpGet, IdleLimitEndsASilentServerButNotASlowOne) {
    const auto limit = std::chrono::milliseconds(400);
    const struct {
        const char* name;
        // An empty list of pieces with the flag set accepts the request and then sends nothing
        // while holding the connection open.
        Response response;
        std::vector<bool> workEnds;
    } silent[] = {
        {"no answer", Response({}, true), {}},
        {"body stops",
         Response({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0}}, true),
         {false}},
    };
    for (const auto& c : silent) {
        SCOPED_TRACE(c.name);
        THttpTestServer server({c.response});
        const auto start = std::chrono::steady_clock::now();
        const Fetch fetch(server.Url(), THttpGet::DefaultMaxBodyBytes, limit);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(fetch.error, IdleLimitMessage(limit));
        // The lower bound catches a limit that strikes early, the upper one a limit rounded up to
        // whole seconds or more; the spare second leaves room for a busy machine.
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + std::chrono::milliseconds(1000));
        EXPECT_EQ(fetch.workEnds, c.workEnds);
    }

    // Eight pieces 150 ms apart: three times the limit in all.
    std::vector<THttpTestServer::Piece> pieces = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", 0}};
    // Each gap of 150 ms is below the limit of 400 ms, while all eight add up to 1200 ms. A limit
    // on the whole request would fail here, one that restarts with each arrival doesn't.
    for (int i = 0; i < 8; ++i)
        pieces.push_back({"x", 150});
    THttpTestServer slow({Response(pieces, true)});
    const Fetch slowFetch(slow.Url(), THttpGet::DefaultMaxBodyBytes, limit);
    EXPECT_EQ(slowFetch.error, "");
    EXPECT_EQ(slowFetch.body, "xxxxxxxx");

    THttpTestServer server({Response({}, true)});
    // Timeout is left at its default, so no idle limit applies to this request.
    THttpGet http;
    std::atomic<bool> ended{false};
    std::string error, body;
    std::thread waiter([&] {
        try {
            http.Get(server.Url(), body);
        } catch (const ENetworkError& e) {
            error = e.what();
        }
        // Set last, after the error text is written, so the check below may read the text once it
        // sees true.
        ended = true;
    });
    // Well past the 400 ms that ended the silent servers above, so a request still waiting here
    // shows that no such limit is at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(ended) << error;
    http.Abort();
    // The error is compared after the join, when the other thread can no longer write to it.
    waiter.join();
    EXPECT_EQ(error, "転送を中止しました");
}

} // namespace
