// The feed download over WinHTTP: the transport of the download transaction
// (download/transaction.h), which judges the answer and keeps the copy, over
// the Win32 files beside it (win32_download_files.h). WinHTTP follows no redirect by itself here,
// so that each is checked: only http and https, at most the limit of them. TLS 1.2 or later with
// the system's certificate checks; the connect, low-speed and total time limits; a body decoded
// where WinHTTP can.
#include "download/transaction.h"
#include "download/download_rules.h"
#include "platform/win32/win32_download_files.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace rules = download_rules;
using Clock = std::chrono::steady_clock;

struct InternetHandle {
    HINTERNET value;
    explicit InternetHandle(HINTERNET handle) : value(handle) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (value)
            WinHttpCloseHandle(value);
    }
};

/// The kind of a failed WinHTTP call, for the words of the report's first line.
DownloadFailure kindOf(DWORD error) {
    // Wine's WinHTTP passes some Winsock errors through where Windows has its own.
    switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAHOST_NOT_FOUND:
        return DownloadFailure::HostNotFound;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
        return DownloadFailure::Refused;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
        return DownloadFailure::TimedOut;
    // Only at the limit of redirects: WinHTTP follows none by itself here.
    case ERROR_WINHTTP_REDIRECT_FAILED:
        return DownloadFailure::Redirects;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        return DownloadFailure::Tls;
    default:
        return DownloadFailure::Network;
    }
}

/// A failed WinHTTP call: its kind, and WinHTTP's own text with the number, for whoever is
/// asked for help. Some systems (Wine) have no texts for WinHTTP's numbers: the number alone
/// then.
DownloadOutcome networkFailure(DWORD error) {
    const std::string number = "error " + std::to_string(error);
    const std::string text = systemMessage(error, GetModuleHandleW(L"winhttp.dll"));
    return rules::failed(kindOf(error),
                         "WinHTTP: " + (text == number ? number : text + " (" + number + ")"));
}

/// A failed WinHTTP call, with the head's own limit told in the rules' words.
DownloadOutcome callFailure(DWORD error) {
    if (error == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW)
        return rules::answerTooLarge();
    return networkFailure(error);
}

DownloadOutcome abandoned() {
    return rules::failed(DownloadFailure::Network, "WinHTTP: the download was abandoned");
}

// ---- The answer as WinHTTP gives it ----

/// The answer's head, line by line, to the receiver.
void readHead(HINTERNET request, download::Receiver& receiver) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t), L'\0');
    if (size == 0 ||
        !WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return;
    raw.resize(size / sizeof(wchar_t));
    const std::string text = toUtf8(raw);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            receiver.headLine(std::string_view(text).substr(start, end - start));
        start = end + 2;
    }
}

/// The size of the answer's head, as WinHTTP keeps it (UTF-16).
std::size_t headBytes(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    return size / sizeof(wchar_t);
}

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

/// Whether WinHTTP hands the body over as it is meant to be read: sent as it is
/// (no encoding, or "identity"), or in an encoding that WinHTTP was told to
/// decode (`decodes`).
bool readableAsSent(const std::optional<std::wstring>& encoding, bool decodes) {
    if (!encoding)
        return true;
    std::wstring name;
    for (const wchar_t c : *encoding)
        if (c != L' ' && c != L'\t')
            name.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
    return name.empty() || name == L"identity" ||
           (decodes && (name == L"gzip" || name == L"deflate"));
}

bool isRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// `location` read against `base`, as a browser would.
std::optional<std::wstring> resolveAgainst(const std::wstring& base, const std::wstring& location) {
    std::wstring combined(2048, L'\0');
    DWORD size = static_cast<DWORD>(combined.size());
    HRESULT result = UrlCombineW(base.c_str(), location.c_str(), combined.data(), &size, 0);
    if (result == E_POINTER) {
        combined.resize(size);
        result = UrlCombineW(base.c_str(), location.c_str(), combined.data(), &size, 0);
    }
    if (FAILED(result))
        return std::nullopt;
    combined.resize(size);
    return combined;
}

/// The parts of an http or https address that WinHTTP needs.
struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path; ///< with the query
};

/// Nothing, with `error` set, for anything but an absolute http or https address.
std::optional<Target> crack(const std::wstring& url, DWORD& error) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
        error = url.empty() ? ERROR_WINHTTP_INVALID_URL : GetLastError();
        return std::nullopt;
    }
    if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0) {
        error = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
        return std::nullopt;
    }
    Target target;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty())
        target.path = L"/";
    return target;
}

DWORD milliseconds(Clock::duration duration) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<DWORD>(std::max<long long>(1, count));
}

// ---- The hand-over between the transfer's thread and the caller's ----

// WinHTTP's synchronous calls cannot be told to stop, and their own time-outs
// run per call: a server that sends its head a byte at a time never trips them.
// Windows ends a call whose request handle is closed from another thread, but
// Wine's WinHTTP goes on waiting. So the calls run on a thread of their own,
// which hands each part of the answer to the caller and waits for its answer
// ("go on?"); the caller, meanwhile, waits only until the deadline or a stop.
// Then it closes the request, marks the transfer as given up and returns; the
// transfer's thread, whenever its call comes back, finds that and ends without
// handing over anything more. The receiver only ever runs on the caller's
// thread.
class Exchange {
public:
    /// What the transfer hands over: the final answer's head, or the next bytes of its body.
    struct Part {
        std::vector<std::string> head_lines;
        std::optional<long> status; ///< the head's, set for the head only
        bool redirected = false;
        std::string bytes;
    };

    // ---- the transfer's side ----

    /// Hands `part` to the caller and waits for the receiver's answer; false once the
    /// caller has given up.
    bool handOver(Part part) {
        std::unique_lock lock(mutex_);
        if (given_up_)
            return false;
        pending_ = std::move(part);
        reply_.reset();
        changed_.notify_all();
        changed_.wait(lock, [this] { return reply_.has_value() || given_up_; });
        return !given_up_ && *reply_;
    }

    /// The transfer's end, with its failure if any.
    void finish(std::optional<DownloadOutcome> failure) {
        const std::lock_guard lock(mutex_);
        ended_ = std::move(failure);
        changed_.notify_all();
    }

    bool givenUp() const {
        const std::lock_guard lock(mutex_);
        return given_up_;
    }

    /// Lets the caller close `request`'s handle while this lives; a handle
    /// closed so is forgotten by `request` afterwards, so that it is closed
    /// once. A request made after the caller gave up is closed at once.
    class Watch {
    public:
        Watch(Exchange& exchange, InternetHandle& request)
            : exchange_(exchange), request_(request) {
            const std::lock_guard lock(exchange_.mutex_);
            if (exchange_.given_up_) {
                WinHttpCloseHandle(std::exchange(request_.value, nullptr));
                return;
            }
            exchange_.watched_ = request_.value;
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch() {
            const std::lock_guard lock(exchange_.mutex_);
            // No longer watched: the caller closed the handle (or this did, at once).
            if (!std::exchange(exchange_.watched_, nullptr))
                request_.value = nullptr;
        }

    private:
        Exchange& exchange_;
        InternetHandle& request_;
    };

    // ---- the caller's side ----

    /// Gives each part to `receiver` as it comes, until the transfer ends (its failure,
    /// if any), `deadline` passes (a time-out) or a stop is requested on `stop`.
    std::optional<DownloadOutcome> serve(download::Receiver& receiver, Clock::time_point deadline,
                                         const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        while (changed_.wait_until(lock, stop, deadline,
                                   [this] { return pending_.has_value() || ended_.has_value(); })) {
            if (ended_)
                return std::move(*ended_);
            Part part = std::move(*pending_);
            pending_.reset();
            lock.unlock();
            const bool go_on =
                part.status ? deliverHead(receiver, part) : receiver.body(part.bytes);
            lock.lock();
            reply_ = go_on;
            changed_.notify_all();
        }
        given_up_ = true;
        const HINTERNET closing = std::exchange(watched_, nullptr);
        changed_.notify_all();
        lock.unlock();
        if (closing)
            WinHttpCloseHandle(closing);
        return stop.stop_requested() ? abandoned() : networkFailure(ERROR_WINHTTP_TIMEOUT);
    }

private:
    static bool deliverHead(download::Receiver& receiver, const Part& part) {
        for (const std::string& line : part.head_lines)
            receiver.headLine(line);
        return receiver.answer(*part.status, part.redirected);
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<Part> pending_;
    std::optional<bool> reply_;
    std::optional<std::optional<DownloadOutcome>> ended_;
    bool given_up_ = false;
    HINTERNET watched_ = nullptr;
};

/// The receiver as the transfer's thread sees it: each part goes through the exchange.
class HandedOver final : public download::Receiver {
public:
    explicit HandedOver(Exchange& exchange) : exchange_(exchange) {}
    void headLine(std::string_view line) override { lines_.emplace_back(line); }
    bool answer(long status, bool redirected) override {
        return exchange_.handOver({std::exchange(lines_, {}), status, redirected, {}});
    }
    bool body(std::string_view bytes) override {
        return exchange_.handOver({{}, std::nullopt, false, std::string(bytes)});
    }

private:
    Exchange& exchange_;
    std::vector<std::string> lines_;
};

// ---- The transfer, on its own thread ----

/// One request's WinHTTP session.
class Session {
public:
    Session(const std::wstring& user_agent, const DownloadLimits& limits, Exchange& exchange)
        : user_agent_(user_agent), limits_(limits), exchange_(exchange) {}

    std::optional<DownloadOutcome> get(const download::Request& asked, download::Receiver& receiver,
                                       Clock::time_point deadline) {
        std::wstring conditions;
        for (const std::string& line : asked.conditions)
            conditions += toWide(line) + L"\r\n";

        InternetHandle session(WinHttpOpen(user_agent_.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session.value)
            return networkFailure(GetLastError());
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
        // Systems without TLS 1.3 refuse the whole set; 1.2 alone is the floor.
        if (!WinHttpSetOption(session.value, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                              sizeof protocols)) {
            protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
            if (!WinHttpSetOption(session.value, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                  sizeof protocols))
                return networkFailure(GetLastError());
        }

        std::wstring current = toWide(asked.url);
        for (long redirects = 0;; ++redirects) {
            if (exchange_.givenUp())
                return abandoned();
            DWORD error = 0;
            const std::optional<Target> target = crack(current, error);
            if (!target)
                return networkFailure(error);
            InternetHandle connection(
                WinHttpConnect(session.value, target->host.c_str(), target->port, 0));
            if (!connection.value)
                return networkFailure(GetLastError());
            InternetHandle request(WinHttpOpenRequest(
                connection.value, L"GET", target->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0));
            if (!request.value)
                return networkFailure(GetLastError());
            const Exchange::Watch watch(exchange_, request);
            bool decodes = false;
            if (!prepare(request.value, deadline, decodes))
                return callFailure(GetLastError());
            if (Clock::now() >= deadline)
                return networkFailure(ERROR_WINHTTP_TIMEOUT);
            // The conditions belong to the address they were asked for, never to a redirect's.
            if (redirects == 0 && !conditions.empty() &&
                !WinHttpAddRequestHeaders(request.value, conditions.c_str(),
                                          static_cast<DWORD>(conditions.size()),
                                          WINHTTP_ADDREQ_FLAG_ADD))
                return callFailure(GetLastError());
            if (!WinHttpSendRequest(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
                !WinHttpReceiveResponse(request.value, nullptr))
                return callFailure(GetLastError());
            // Not every WinHTTP keeps to the option's bound (Wine's has none).
            if (headBytes(request.value) > max_head_bytes)
                return rules::answerTooLarge();

            DWORD status = 0;
            DWORD size = sizeof status;
            if (!WinHttpQueryHeaders(
                    request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                    WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
                return callFailure(GetLastError());
            if (isRedirect(status)) {
                const std::optional<std::wstring> location =
                    header(request.value, WINHTTP_QUERY_LOCATION);
                if (location) {
                    if (redirects >= limits_.max_redirects)
                        return networkFailure(ERROR_WINHTTP_REDIRECT_FAILED);
                    const std::optional<std::wstring> next = resolveAgainst(current, *location);
                    if (!next)
                        return networkFailure(ERROR_WINHTTP_INVALID_URL);
                    current = *next;
                    continue;
                }
            }
            readHead(request.value, receiver);
            if (!receiver.answer(static_cast<long>(status), redirects > 0))
                return std::nullopt;
            return receive(request.value, decodes, receiver);
        }
    }

private:
    /// `decodes` tells whether WinHTTP will decode a compressed body.
    bool prepare(HINTERNET request, Clock::time_point deadline, bool& decodes) const {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy))
            return false;
        // WinHTTP's own bound on the head (64 KiB by default), stated; not every
        // version takes the option, and those keep their default.
        DWORD head_bytes = max_head_bytes;
        WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &head_bytes,
                         sizeof head_bytes);
        // The one connection is not kept for another request: Wine's WinHTTP keeps a kept
        // connection's pool swept by a thread that outlives the download by half a minute.
        DWORD features = WINHTTP_DISABLE_KEEP_ALIVE;
        WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
        // The body is counted and stored decoded. Older systems cannot decode:
        // they then ask for no compression and get none.
        DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
        decodes = WinHttpSetOption(request, WINHTTP_OPTION_DECOMPRESSION, &decompression,
                                   sizeof decompression);
        const DWORD left = milliseconds(deadline - Clock::now());
        const DWORD connect = std::min(milliseconds(limits_.connect_timeout), left);
        DWORD silence = std::min(milliseconds(limits_.low_speed_time), left);
        // The receive time-out covers the body; the head has a time-out of its own.
        return WinHttpSetTimeouts(request, static_cast<int>(connect), static_cast<int>(connect),
                                  static_cast<int>(left), static_cast<int>(silence)) &&
               WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &silence,
                                sizeof silence);
    }

    /// The body, piece by piece as it arrives, to the receiver.
    std::optional<DownloadOutcome> receive(HINTERNET request, bool decodes,
                                           download::Receiver& receiver) {
        // Bytes in an encoding that nothing here decodes are no feed, whatever they look like.
        const std::optional<std::wstring> encoding =
            header(request, WINHTTP_QUERY_CONTENT_ENCODING);
        if (!readableAsSent(encoding, decodes))
            return rules::unknownEncoding(toUtf8(*encoding));

        // The low-speed rule: over each stretch of low_speed_time, at least
        // low_speed_bytes_per_second on average.
        Clock::time_point stretch_start = Clock::now();
        std::int64_t stretch_bytes = 0;
        const std::int64_t stretch_minimum =
            limits_.low_speed_bytes_per_second * limits_.low_speed_time.count();
        std::string buffer(64 * 1024, '\0');
        while (true) {
            if (exchange_.givenUp())
                return abandoned();
            DWORD silence = milliseconds(limits_.low_speed_time - (Clock::now() - stretch_start));
            WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &silence, sizeof silence);
            // Waits for the next bytes only, so that a silence is met by the receive time-out.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request, &available))
                return callFailure(GetLastError());
            // Then takes a whole buffer: WinHTTP (Wine's) holds at most 8 KiB at a time, and
            // a read as large as the buffer fills it (each wait for more bounded by the
            // receive time-out) instead of costing a round of calls per 8 KiB. A body that
            // trickles in without a silence is so judged by the low-speed rule once the
            // buffer is full or, sooner, by the time limit (the caller closes the handle).
            DWORD got = 0;
            if (available > 0 &&
                !WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got))
                return callFailure(GetLastError());
            // The end of the body; WinHTTP (Wine's, at least) also ends it where the
            // connection ended, which the transaction tells by the announced length.
            if (got == 0)
                return std::nullopt;
            if (!receiver.body(std::string_view(buffer.data(), got)))
                return std::nullopt;
            stretch_bytes += got;
            if (Clock::now() - stretch_start >= limits_.low_speed_time) {
                if (stretch_bytes < stretch_minimum)
                    return networkFailure(ERROR_WINHTTP_TIMEOUT);
                stretch_start = Clock::now();
                stretch_bytes = 0;
            }
        }
    }

    static constexpr DWORD max_head_bytes = 64 * 1024;

    const std::wstring& user_agent_;
    const DownloadLimits& limits_;
    Exchange& exchange_;
};

class WinHttpTransport final : public download::Transport {
public:
    WinHttpTransport(std::wstring user_agent, DownloadLimits limits)
        : user_agent_(std::move(user_agent)), limits_(std::move(limits)) {}

    std::optional<DownloadOutcome> perform(const download::Request& request,
                                           download::Receiver& receiver,
                                           std::stop_token stop) override {
        const Clock::time_point deadline = Clock::now() + limits_.total_timeout;
        const auto exchange = std::make_shared<Exchange>();
        // The thread owns copies of all it uses, since it may outlive this call.
        auto run = [exchange, request, deadline, user_agent = user_agent_, limits = limits_] {
            HandedOver handed_over(*exchange);
            exchange->finish(
                Session{user_agent, limits, *exchange}.get(request, handed_over, deadline));
        };
        try {
            std::thread(std::move(run)).detach();
        } catch (const std::system_error&) {
            // Without a thread of its own the download is bound by WinHTTP's time-outs only.
            return Session{user_agent_, limits_, *exchange}.get(request, receiver, deadline);
        }
        return exchange->serve(receiver, deadline, stop);
    }

private:
    std::wstring user_agent_;
    DownloadLimits limits_;
};

} // namespace

std::unique_ptr<Downloader> makeWinHttpDownloader(std::string user_agent, DownloadLimits limits) {
    auto transport = std::make_unique<WinHttpTransport>(toWide(user_agent), limits);
    return download::makeDownloader(std::move(transport), makeWin32LocalFiles(), std::move(limits));
}

} // namespace platform
