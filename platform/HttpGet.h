// An HTTP GET for the feed import over libcurl: fixed request lines, no redirects, no proxy.
// Get blocks the thread that calls it (a window runs it on a worker thread); Abort may come
// from any thread.
#pragma once

#include "platform/Errors.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

// A response whose status is not of class 2xx. Its body was read first; the message is the
// status line without the protocol version ("404 Not Found").
class EHttpStatusError : public ENetworkError {
public:
    EHttpStatusError(int status, const std::string& statusText)
        : ENetworkError(statusText), Status(status) {}
    int Status;
};

class THttpGet {
public:
    static constexpr size_t DefaultMaxBodyBytes = size_t{256} << 20;

    THttpGet() = default;
    THttpGet(const THttpGet&) = delete;
    THttpGet& operator=(const THttpGet&) = delete;

    // The end of a response body, completed or broken off, reported on the thread of Get. Not
    // called when a request fails before the headers of its final response were complete.
    std::function<void(bool completed)> OnWorkEnd;
    // A body longer than this fails the request.
    size_t MaxBodyBytes = DefaultMaxBodyBytes;

    // Fetches url and appends the response body to sink. Only http and https are fetched (case
    // does not matter; a text without a scheme is taken as http); any other scheme fails before
    // anything is sent. Sends exactly "GET <path> HTTP/1.1", "Host", "Accept: text/html, */*" and
    // "User-Agent: Mozilla/3.0 (compatible; Indy Library)"; HTTPS checks the server's certificate.
    // Throws ENetworkError (messages are ASCII, so valid CP932), EHttpStatusError for a status
    // other than 2xx.
    void Get(const std::string& url, std::string& sink);

    // From any thread: ends the running request at once; Get then throws ENetworkError. Made
    // while no request runs, it ends the next one before anything is sent, so that an abort
    // that races the start of a request on another thread is never lost. Each request ends by
    // clearing it.
    void Abort();
    bool Busy() const { return busy_; }

private:
    std::mutex mutex_;
    bool abortRequested_ = false; // guarded by mutex_
    void* multi_ = nullptr;       // the running request's multi handle; guarded by mutex_
    std::atomic<bool> busy_{false};
};
