// An HTTP GET for the feed import over libcurl: fixed request lines, redirects within http and
// https, no proxy.
// Get blocks the thread that calls it (a window runs it on a worker thread); Abort may come
// from any thread.
#pragma once

#include "platform/Errors.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A response whose status is not of class 2xx. Its body was read first; the message is the
// status line without the protocol version ("404 Not Found").
class EHttpStatusError : public ENetworkError {
public:
    EHttpStatusError(int status, const std::string& statusText)
        : ENetworkError(statusText), Status(status) {}
    int Status;
};

// Where a request went: the redirects it followed, so that the caller can say so.
struct THttpResult {
    // The URL asked for, as it was sent (a scheme added, characters outside ASCII encoded).
    std::string RequestedUrl;
    // Each URL a redirect led to, in order; empty when the first server answered.
    std::vector<std::string> Redirects;
    // The URL whose response was the last: the last redirect, or the one asked for.
    std::string FinalUrl;
};

class THttpGet {
public:
    static constexpr size_t DefaultMaxBodyBytes = size_t{256} << 20;
    // Redirects followed at most; one more fails the request.
    static constexpr int MaxRedirects = 5;

    THttpGet() = default;
    THttpGet(const THttpGet&) = delete;
    THttpGet& operator=(const THttpGet&) = delete;

    // The end of a response body, completed or broken off, reported on the thread of Get. Not
    // called when a request fails before the headers of its final response were complete.
    std::function<void(bool completed)> OnWorkEnd;
    // A body longer than this fails the request.
    size_t MaxBodyBytes = DefaultMaxBodyBytes;
    // The idle limit (see IdleLimit.h): no byte moved for this long fails the request; zero for
    // no limit.
    std::chrono::milliseconds Timeout{0};
    // HTTPS: a file of authorities to check against instead of the system's; empty for those.
    std::string CaFile;

    // Fetches url and appends the response body to sink. Only http and https are fetched (case
    // does not matter; a text without a scheme is taken as http); any other scheme fails before
    // anything is sent. Sends exactly "GET <path> HTTP/1.1", "Host", "Accept: text/html, */*" and
    // "User-Agent: Mozilla/3.0 (compatible; Indy Library)"; HTTPS checks the server's certificate.
    // A redirect (301, 302, 303, 307, 308 with a Location) is followed with a GET of its own, at
    // most MaxRedirects times and only to http or https; the bodies of redirects are dropped.
    // Throws ENetworkError, EHttpStatusError for a final status other than 2xx; LastResult then
    // still tells where the request went.
    THttpResult Get(const std::string& url, std::string& sink);
    const THttpResult& LastResult() const { return last_; }

    // From any thread: ends the running request at once; Get then throws ENetworkError. Made
    // while no request runs, it ends the next one before anything is sent, so that an abort
    // that races the start of a request on another thread is never lost. Each request ends by
    // clearing it.
    void Abort();
    bool Busy() const { return busy_; }

private:
    struct TResponse;
    // One request of a Get, without redirects.
    void Fetch(const std::string& url, std::string& sink, TResponse& response);

    THttpResult last_;
    std::mutex mutex_;
    bool abortRequested_ = false; // guarded by mutex_
    void* multi_ = nullptr;       // the running request's multi handle; guarded by mutex_
    std::atomic<bool> busy_{false};
};
