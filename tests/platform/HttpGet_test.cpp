// The HTTP GET of the feed import against a scripted server on 127.0.0.1.
#include "platform/HttpGet.h"

#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Response = THttpTestServer::Response;

// Runs one GET, recording the body-end notices; returns the error message, or "" on success.
struct Fetch {
    std::string body;
    std::vector<bool> workEnds;
    std::string error;
    int status = 0;

    explicit Fetch(const std::string& url, size_t maxBody = THttpGet::DefaultMaxBodyBytes) {
        THttpGet http;
        http.MaxBodyBytes = maxBody;
        http.OnWorkEnd = [this](bool completed) { workEnds.push_back(completed); };
        try {
            http.Get(url, body);
        } catch (const EHttpStatusError& e) {
            error = e.what();
            status = e.Status;
        } catch (const ENetworkError& e) {
            error = e.what();
        }
    }
};

TEST(HttpGet, SendsExactlyTheFourRequestLines) {
    THttpTestServer server({Response(THttpTestServer::Ok("feed"))});
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    const std::string tail = "Accept: text/html, */*\r\n"
                             "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
    const struct {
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
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], cases[i].requestLine + host + tail);
}

TEST(HttpGet, BodyIsDelimitedByLengthChunksOrClose) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/rdf+xml\r\n";
    const struct {
        const char* name;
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
        EXPECT_EQ(fetch.body, "<rdf:RDF/>\r\n") << c.name;
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{true}) << c.name;
    }
}

TEST(HttpGet, StatusOtherThan2xxFailsAfterItsBodyWasRead) {
    const struct {
        Response response;
        const char* message;
        int status;
        const char* body;
    } cases[] = {
        {THttpTestServer::Status("404 Not Found", "<html>missing</html>"), "404 Not Found", 404,
         "<html>missing</html>"},
        {THttpTestServer::Status("302 Found", "moved", "Location: /elsewhere.rdf\r\n"), "302 Found",
         302, "moved"},
        {THttpTestServer::Status("503", ""), "503", 503, ""},
        {THttpTestServer::Status("500 Bad\x01News", "x"), "500 Bad News", 500, "x"},
    };
    for (const auto& c : cases) {
        THttpTestServer server({c.response, THttpTestServer::Ok("followed")});
        const Fetch fetch(server.Url("/feed.rdf"));
        EXPECT_EQ(fetch.error, c.message);
        EXPECT_EQ(fetch.status, c.status);
        EXPECT_EQ(fetch.body, c.body);
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{true}) << c.message;
        EXPECT_EQ(server.Requests().size(), 1u) << "redirect followed: " << c.message;
    }
}

TEST(HttpGet, BrokenOrRefusedTransfersFail) {
    {
        THttpTestServer server(
            {{{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 0}}, false}});
        const Fetch fetch(server.Url());
        EXPECT_NE(fetch.error, "");
        EXPECT_EQ(fetch.body, "only this");
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{false});
    }
    {
        THttpTestServer server({THttpTestServer::Ok(std::string(5000, 'x'))});
        const Fetch fetch(server.Url(), 4096);
        EXPECT_EQ(fetch.error, std::string("応答が 4096 バイト より大きいため受け取れません"));
        EXPECT_LE(fetch.body.size(), 4096u);
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{false});
    }
    {
        std::string closedUrl;
        {
            THttpTestServer gone({});
            closedUrl = gone.Url();
        }
        const Fetch fetch(closedUrl);
        EXPECT_NE(fetch.error, "");
        EXPECT_TRUE(fetch.workEnds.empty()) << "no response, no body end";
    }
}

TEST(HttpGet, OnlyHttpAndHttpsAreHandedToTheNetwork) {
    THttpTestServer server({THttpTestServer::Ok("plain")});
    const std::string port = std::to_string(server.Port());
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
    EXPECT_TRUE(server.Requests().empty());

    // A secure URL goes to the TLS layer, which fails cleanly against a plain-text server.
    const Fetch secure("https://127.0.0.1:" + port + "/");
    EXPECT_NE(secure.error, "");
    EXPECT_EQ(secure.body, "");
    EXPECT_TRUE(secure.workEnds.empty());
}

TEST(HttpGet, AbortFromAnotherThreadIsNeverLost) {
    THttpTestServer server({{{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", 0}}, true}});
    THttpGet http;
    bool workEnded = false;
    http.OnWorkEnd = [&](bool completed) {
        workEnded = true;
        EXPECT_FALSE(completed);
    };
    std::string body;
    // While the body is awaited.
    std::thread aborter([&] {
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
    http.OnWorkEnd = nullptr;
    http.Abort();
    body.clear();
    EXPECT_THROW(http.Get(untouched.Url(), body), ENetworkError);
    EXPECT_TRUE(untouched.Requests().empty());

    // The same client serves the next request normally.
    THttpTestServer next({THttpTestServer::Ok("again")});
    http.Get(next.Url(), body);
    EXPECT_EQ(body, "again");
}

} // namespace
