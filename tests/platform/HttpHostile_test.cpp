// The HTTP GET of the feed import against hostile servers on 127.0.0.1: bodies without end,
// broken chunked bodies and servers that stall. Each must end in a clear error or in the user's
// abort, and the same client must fetch normally afterwards.
#include "platform/Cp932.h"
#include "platform/HttpGet.h"

#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Response = THttpTestServer::Response;
using Clock = std::chrono::steady_clock;

// Who calls Abort, once abortAfter has passed since the start of the call: nobody, or another
// thread (as the window's button, a signal handler or a watchdog would).
enum class AbortFrom { Nowhere, OtherThread };

// One GET, timed.
struct Fetch {
    std::string body;
    // One entry per OnWorkEnd call: an empty list means that no body was begun, {false} one that
    // broke off, {true} one that arrived whole.
    std::vector<bool> workEnds;
    std::string error;
    double seconds = 0;     // the whole call
    double afterAbort = -1; // from Abort to the end of the call

    // The whole GET runs inside the constructor, so a finished object holds the complete result.
    // The hook set on http captures this and has to be taken off again before the end, because
    // http outlives the Fetch.
    Fetch(THttpGet& http, const std::string& url, AbortFrom from = AbortFrom::Nowhere,
          std::chrono::milliseconds abortAfter = std::chrono::milliseconds(200)) {
        const Clock::time_point start = Clock::now();
        std::atomic<Clock::rep> aborted{0}; // ticks since start; 0 while not aborted
        auto abortNow = [&] {
            // Zero means "not aborted", so an abort within the first tick is stored as 1. The time
            // is taken before Abort is called, which makes the cost of Abort itself part of
            // afterAbort.
            aborted = std::max<Clock::rep>(1, (Clock::now() - start).count());
            http.Abort();
        };
        http.OnWorkEnd = [this](bool completed) { workEnds.push_back(completed); };
        std::thread other;
        if (from == AbortFrom::OtherThread)
            other = std::thread([&] {
                std::this_thread::sleep_for(abortAfter);
                abortNow();
            });
        try {
            http.Get(url, body);
        } catch (const ENetworkError& e) {
            error = e.what();
        }
        // Taken before the join: otherwise a GET that ended early would be charged for the other
        // thread's remaining sleep.
        const Clock::duration total = Clock::now() - start;
        if (other.joinable())
            other.join();
        seconds = std::chrono::duration<double>(total).count();
        // Negative if the GET ended before the abort: an end at 50 ms and an abort at 200 ms give
        // -0.15. The stall test relies on this when it demands a value of at least 0.
        if (aborted != 0)
            afterAbort = std::chrono::duration<double>(total - Clock::duration(aborted)).count();
        http.OnWorkEnd = nullptr;
    }
};

// The client that met the hostile server fetches a normal feed.
void ExpectNormalFetch(THttpGet& http) {
    THttpTestServer good({THttpTestServer::Ok("<rdf:RDF/>")});
    const Fetch fetch(http, good.Url("/feed.rdf"));
    EXPECT_EQ(fetch.error, "");
    EXPECT_EQ(fetch.body, "<rdf:RDF/>");
    EXPECT_EQ(fetch.workEnds, std::vector<bool>{true});
}

// Stops before the blank line that ends the headers, so a case can add headers of its own, close
// them with a further CR LF or leave them open.
const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Type: application/rdf+xml\r\n";

TEST(HttpHostile, EndlessBodyEndsAtTheBodyCap) {
    const std::string filler(8192, 'x');
    // Chunk sizes are hexadecimal: 2000 is 8192, the length of filler. Change both together, or
    // the chunk is malformed and the case tests something else.
    std::string chunk = "2000\r\n" + filler + "\r\n";
    const struct {
        const char* name;
        Response response;
    } cases[] = {
        {"no length, bytes until the server closes", {{{Ok + "\r\n", 0}}, false, filler}},
        {"a huge length", {{{Ok + "Content-Length: 1000000000000000\r\n\r\n", 0}}, false, filler}},
        {"chunks without end", {{{Ok + "Transfer-Encoding: chunked\r\n\r\n", 0}}, false, chunk}},
    };
    // 1048576 bytes, which is 128 fillers of 8192. The expected message below spells this cap as
    // "1 MiB", so the two go together.
    constexpr size_t Cap = size_t{1} << 20;
    for (const auto& c : cases) {
        THttpTestServer server({c.response});
        THttpGet http;
        http.MaxBodyBytes = Cap;
        const Fetch fetch(http, server.Url("/endless.rdf"));
        std::printf("[ figure ] %s: %.3f s to \"%s\"\n", c.name, fetch.seconds,
                    fetch.error.c_str());
        EXPECT_EQ(fetch.error, std::string("応答が 1 MiB より大きいため受け取れません")) << c.name;
        // What arrived before the cap may stay in body, but not a byte beyond it.
        EXPECT_LE(fetch.body.size(), Cap) << c.name;
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{false}) << c.name;
        EXPECT_LT(fetch.seconds, 5.0) << c.name;
        EXPECT_FALSE(http.Busy());
        http.MaxBodyBytes = THttpGet::DefaultMaxBodyBytes;
        ExpectNormalFetch(http);
    }
}

TEST(HttpHostile, EndlessHeadersFail) {
    // Ok leaves the headers open and the filler is one more header line of 1012 bytes, so the
    // blank line that would start a body never comes. That is why OnWorkEnd is expected to stay
    // silent.
    THttpTestServer server({{{{Ok, 0}}, false, "X-Filler: " + std::string(1000, 'h') + "\r\n"}});
    THttpGet http;
    const Fetch fetch(http, server.Url("/"));
    std::printf("[ figure ] endless headers: %.3f s to \"%s\"\n", fetch.seconds,
                fetch.error.c_str());
    EXPECT_NE(fetch.error, "");
    EXPECT_TRUE(fetch.body.empty());
    EXPECT_TRUE(fetch.workEnds.empty());
    EXPECT_LT(fetch.seconds, 5.0);
    ExpectNormalFetch(http);
}

TEST(HttpHostile, BrokenChunkedBodyFails) {
    const std::string head = Ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Each body starts with the valid chunk "5", "<rdf:", so work has begun before the fault and
    // one OnWorkEnd(false) is due. In the third case 20 is hexadecimal and announces 32 bytes, of
    // which 5 arrive; the fourth lacks the closing chunk of size 0.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"chunk size that is no number", head + "5\r\n<rdf:\r\nzz\r\nRDF/>\r\n0\r\n\r\n"},
        {"chunk size too large to hold", head + "5\r\n<rdf:\r\n1ffffffffffffffffffff\r\nx\r\n"},
        {"closed in the middle of a chunk", head + "5\r\n<rdf:\r\n20\r\nRDF/>"},
        {"closed before the last chunk", head + "5\r\n<rdf:\r\n5\r\nRDF/>\r\n"},
    };
    for (const auto& c : cases) {
        THttpTestServer server({{{{c.bytes, 0}}, false}});
        THttpGet http;
        const Fetch fetch(http, server.Url("/broken.rdf"));
        std::printf("[ figure ] %s: %.3f s to \"%s\"\n", c.name, fetch.seconds,
                    fetch.error.c_str());
        EXPECT_NE(fetch.error, "") << c.name;
        EXPECT_EQ(fetch.workEnds, std::vector<bool>{false}) << c.name << ": a body that broke off";
        EXPECT_LT(fetch.seconds, 5.0) << c.name;
        ExpectNormalFetch(http);
    }
}

TEST(HttpHostile, StallsEndWithin100MsOfAnAbort) {
    const struct {
        const char* name;
        Response response;
        // Decides whether OnWorkEnd is expected: complete headers begin the work even if no body
        // byte follows, as with "Content-Length: 10" and then silence.
        bool headersComplete;
    } cases[] = {
        {"nothing at all after accept", {{}, true}, false},
        {"headers, then nothing", {{{Ok + "Content-Length: 10\r\n\r\n", 0}}, true}, true},
        {"part of the headers, then nothing", {{{Ok + "Content-Len", 0}}, true}, false},
        {"part of a chunk, then nothing",
         {{{Ok + "Transfer-Encoding: chunked\r\n\r\n10\r\n<rdf:", 0}}, true},
         true},
    };
    for (const auto& c : cases) {
        THttpTestServer server({c.response});
        THttpGet http;
        // The default delay of 200 ms lets the client reach the stall before Abort is called.
        const Fetch fetch(http, server.Url("/stall.rdf"), AbortFrom::OtherThread);
        std::printf("[ figure ] %s: abort to end %.3f s\n", c.name, fetch.afterAbort);
        EXPECT_EQ(fetch.error, std::string("転送を中止しました")) << c.name;
        // Fails both when no abort was recorded (-1) and when the GET ended on its own before the
        // abort.
        EXPECT_GE(fetch.afterAbort, 0.0) << c.name;
        EXPECT_LT(fetch.afterAbort, 0.1) << c.name;
        EXPECT_EQ(fetch.workEnds,
                  c.headersComplete ? std::vector<bool>{false} : std::vector<bool>{})
            << c.name;
        ExpectNormalFetch(http);
    }
}

} // namespace
