#include "platform/HttpGet.h"

#include "platform/Ascii.h"
#include "platform/Errors.h"
#include "platform/IdleLimit.h"
#include "platform/ScopeGuard.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>

namespace {

// libcurl's own timers shorten a wait as they need; an abort wakes it at once.
constexpr int PollMs = 1000;
// A reason phrase is the peer's text; keep the message it becomes short and printable.
constexpr size_t MaxStatusTextBytes = 200;

const char* const RequestHeaders[] = {
    "Accept: text/html, */*",
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
};

struct EasyCleanup {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistCleanup {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void GlobalInit() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        throw ENetworkError(std::string("libcurl: ") + curl_easy_strerror(init));
}

bool IsSchemeChar(char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

// An IRI's path, query and fragment as a URI's: their characters outside ASCII percent-encoded as
// UTF-8 (RFC 3987). The host stays as it is: libcurl turns a name outside ASCII into its
// punycode form itself.
std::string UriOfIri(const std::string& iri) {
    const size_t scheme = iri.find("://");
    const size_t hostEnd = iri.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (hostEnd == std::string::npos)
        return iri;
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = iri.substr(0, hostEnd);
    for (size_t i = hostEnd; i < iri.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(iri[i]);
        if (b < 0x80) {
            uri += iri[i];
        } else {
            uri += '%';
            uri += digits[b >> 4];
            uri += digits[b & 0x0F];
        }
    }
    return uri;
}

// The URL handed to libcurl. Decides the scheme here rather than letting libcurl guess one, so
// that a typed "ftp.example.com/x" or "file:..." can never reach another protocol handler.
std::string CheckedUrl(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw ENetworkError("URLが正しくありません: 制御文字が含まれています");
    size_t end = 0;
    while (end < text.size() && IsSchemeChar(text[end]))
        ++end;
    const bool schemeShaped =
        end > 0 && end < text.size() && text[end] == ':' && IsAsciiLetter(text[0]);
    if (schemeShaped) {
        // "host:8080/path" is a host with a port, not a scheme.
        size_t i = end + 1;
        while (i < text.size() && IsAsciiDigit(text[i]))
            ++i;
        const bool isPort = i > end + 1 && (i == text.size() || text[i] == '/');
        if (!isPort) {
            std::string scheme;
            for (size_t k = 0; k < end; ++k)
                scheme += AsciiLower(text[k]);
            if (scheme != "http" && scheme != "https")
                throw ENetworkError(std::string("プロトコル \"" + scheme +
                                                "\" には対応していません: 取り込めるのは "
                                                "http と https のURLだけです"));
            return UriOfIri(text);
        }
    }
    // No scheme: a host name or address must come first, else it is no URL at all (a path).
    const char first = text.empty() ? '\0' : text[0];
    const bool hostFirst = IsAsciiLetter(first) || IsAsciiDigit(first) || first == '[';
    if (!hostFirst)
        throw ENetworkError("URLが正しくありません: ホスト名がありません");
    return UriOfIri("http://" + text);
}

// State shared with libcurl's callbacks during one request.
struct Transfer {
    std::string* sink = nullptr;
    size_t maxBody = 0;
    size_t received = 0;
    bool tooLarge = false;
    int statusCode = 0;
    std::string statusText;
    bool hasLocation = false;
    bool headersComplete = false;

    // A redirect's body is dropped: the body that counts is the one of the last response.
    bool IsRedirect() const {
        return hasLocation && (statusCode == 301 || statusCode == 302 || statusCode == 303 ||
                               statusCode == 307 || statusCode == 308);
    }
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n > t->maxBody - t->received) {
        t->tooLarge = true;
        return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    if (!t->IsRedirect())
        t->sink->append(data, n);
    t->received += n;
    return n;
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new response begins (after interim 1xx responses too).
        t->headersComplete = false;
        t->hasLocation = false;
        t->statusCode = 0;
        t->statusText.clear();
        const size_t space = line.find(' ');
        std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        for (char c : rest.substr(0, MaxStatusTextBytes))
            t->statusText += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
        for (size_t i = 0; i < 3 && i < rest.size() && IsAsciiDigit(rest[i]); ++i)
            t->statusCode = t->statusCode * 10 + (rest[i] - '0');
    } else if (StartsWithNoCase(line, "Location:")) {
        t->hasLocation = true;
    } else if (line.empty() && t->statusCode >= 200) {
        t->headersComplete = true;
    }
    return n;
}

std::string SizeText(size_t bytes) {
    if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " バイト";
}

template <typename T> void SetOpt(CURL* easy, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK)
        throw ENetworkError(std::string("libcurl: ") + curl_easy_strerror(rc));
}

} // namespace

void THttpGet::Abort() {
    std::lock_guard lock(mutex_);
    abortRequested_ = true;
    if (multi_)
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

struct THttpGet::TResponse {
    long Status = 0;
    std::string StatusText;
    // Where a redirect leads, resolved against the URL asked for; empty for none.
    std::string RedirectUrl;
};

THttpResult THttpGet::Get(const std::string& url, std::string& sink) {
    if (busy_.exchange(true))
        throw ENetworkError("HTTPの要求はすでに実行中です");
    // However the request ends, the next one starts without an abort of its own.
    TScopeGuard end([this] {
        std::lock_guard lock(mutex_);
        abortRequested_ = false;
        busy_ = false;
    });
    last_ = THttpResult();
    {
        std::lock_guard lock(mutex_);
        if (abortRequested_)
            throw ENetworkError("転送を中止しました");
    }
    last_.RequestedUrl = CheckedUrl(url);
    last_.FinalUrl = last_.RequestedUrl;
    GlobalInit();

    for (;;) {
        TResponse response;
        Fetch(last_.FinalUrl, sink, response);
        if (response.RedirectUrl.empty()) {
            if (response.Status < 200 || response.Status > 299) {
                std::string text = response.StatusText;
                if (text.empty())
                    text = std::to_string(response.Status);
                throw EHttpStatusError(static_cast<int>(response.Status), text);
            }
            return last_;
        }
        const std::string& next = response.RedirectUrl;
        const size_t colon = next.find(':');
        std::string scheme;
        for (size_t i = 0; colon != std::string::npos && i < colon; ++i)
            scheme += AsciiLower(next[i]);
        // Another scheme would reach a protocol the import never speaks: a file of this
        // machine, an FTP server.
        if (scheme != "http" && scheme != "https")
            throw ENetworkError("リダイレクト先 \"" + next +
                                "\" には従えません: 取り込めるのは http と https のURLだけです");
        if (last_.Redirects.size() >= static_cast<size_t>(MaxRedirects))
            throw ENetworkError("リダイレクトが多すぎます: " + std::to_string(MaxRedirects) +
                                " 回を超えたため \"" + next + "\" には従いません");
        last_.FinalUrl = CheckedUrl(next);
        last_.Redirects.push_back(last_.FinalUrl);
    }
}

void THttpGet::Fetch(const std::string& url, std::string& sink, TResponse& response) {
    const auto abortRequested = [this] {
        std::lock_guard lock(mutex_);
        return abortRequested_;
    };

    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!easy || !multi)
        throw ENetworkError("libcurl: メモリが足りません");
    std::unique_ptr<curl_slist, SlistCleanup> headers;
    for (const char* h : RequestHeaders) {
        curl_slist* grown = curl_slist_append(headers.get(), h);
        if (!grown)
            throw ENetworkError("libcurl: メモリが足りません");
        (void)headers.release(); // grown holds the list now
        headers.reset(grown);
    }

    Transfer transfer;
    transfer.sink = &sink;
    transfer.maxBody = MaxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {};

    CURL* h = easy.get();
    SetOpt(h, CURLOPT_URL, url.c_str());
    SetOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Followed by Get, one request each, so that each step is checked and reported.
    SetOpt(h, CURLOPT_FOLLOWLOCATION, 0L);
    SetOpt(h, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
    SetOpt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The two fixed lines go in the custom list, in this order; libcurl then adds neither its
    // own Accept nor a User-Agent, and puts Host before the list.
    SetOpt(h, CURLOPT_HTTPHEADER, headers.get());
    SetOpt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    SetOpt(h, CURLOPT_WRITEDATA, &transfer);
    SetOpt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    SetOpt(h, CURLOPT_HEADERDATA, &transfer);
    SetOpt(h, CURLOPT_ERRORBUFFER, errorText);
    SetOpt(h, CURLOPT_NOSIGNAL, 1L);
    if (!CaFile.empty())
        SetOpt(h, CURLOPT_CAINFO, CaFile.c_str());
    TCurlIdleWatch idle(Timeout);
    idle.Attach(h);

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        throw ENetworkError("libcurl: 要求を開始できません");
    TScopeGuard detach([this, m = multi.get(), h] {
        {
            std::lock_guard lock(mutex_);
            multi_ = nullptr;
        }
        curl_multi_remove_handle(m, h);
    });
    {
        std::lock_guard lock(mutex_);
        multi_ = multi.get();
    }

    CURLcode result = CURLE_OK;
    bool done = false;
    bool aborted = false;
    bool idleLimitReached = false;
    while (!done) {
        if (abortRequested()) {
            aborted = true;
            break;
        }
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK)
            throw ENetworkError(std::string("libcurl: ") + curl_multi_strerror(mc));
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (idle.Expired()) {
            idleLimitReached = true;
            break;
        }
        const auto waitFrom = std::chrono::steady_clock::now();
        const CURLMcode pc = curl_multi_poll(multi.get(), nullptr, 0, idle.WaitMs(PollMs), nullptr);
        if (pc != CURLM_OK)
            throw ENetworkError(std::string("libcurl: ") + curl_multi_strerror(pc));
        idle.Waited(std::chrono::steady_clock::now() - waitFrom);
    }

    const bool reportsBody = !transfer.IsRedirect() && OnWorkEnd;
    if (aborted || idleLimitReached || result != CURLE_OK) {
        if (transfer.headersComplete && reportsBody)
            OnWorkEnd(false);
        if (aborted)
            throw ENetworkError("転送を中止しました");
        if (idleLimitReached)
            throw ENetworkError(IdleLimitMessage(Timeout));
        if (transfer.tooLarge)
            throw ENetworkError(
                std::string("応答が " + SizeText(MaxBodyBytes) + " より大きいため受け取れません"));
        throw ENetworkError(errorText[0] ? errorText : curl_easy_strerror(result));
    }

    if (reportsBody)
        OnWorkEnd(true);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.Status);
    response.StatusText = transfer.statusText;
    char* redirect = nullptr;
    if (transfer.IsRedirect() &&
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        response.RedirectUrl = redirect;
}
