// An HTTP GET for the feed import over libcurl: fixed request lines, no redirects, no proxy.
#pragma once

#include "platform/Errors.h"

#include <atomic>
#include <cstddef>
#include <functional>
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

    // Called at least every 250 ms while a request runs, so that the caller can keep its windows
    // responsive; it may call Abort.
    std::function<void()> OnIdle;
    // The end of a response body, completed or broken off. Not called when a request fails before
    // the headers of its final response were complete.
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

    // Ends the running request at once (when called from OnIdle) or within 250 ms (from another
    // thread); Get then throws ENetworkError. Does nothing when no request runs.
    void Abort() { abortRequested_ = true; }
    bool Busy() const { return busy_; }

private:
    std::atomic<bool> abortRequested_{false};
    bool busy_ = false;
};
