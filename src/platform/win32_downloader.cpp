// The feed download over WinHTTP, synchronous on a thread of its own, with
// the rules of the Linux downloader: only http and https (redirects included, at most the limit of
// them, followed here and not by WinHTTP so that each one is checked), TLS 1.2
// or later with the system's certificate checks, the connect, low-speed and
// total time limits, a size limit on the decoded body, and success only for a
// whole 200 answer that is an RSS document; the rules that hold whatever
// library carries the bytes (what a feed is, conditional requests, the
// temporary files, the words of each failure) are download_rules.h's, shared
// with the Linux downloader. The address comes from a build
// constant but the answer comes from whatever sits on the network path, so
// nothing reaches the local copy until the whole answer has been checked;
// until then it lives in a temporary file beside the copy and replaces it in
// one step.
#include "platform/download_rules.h"
#include "platform/win32_services.h"
#include "platform/win32_text.h"

#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

namespace platform {
namespace {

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

namespace rules = download_rules;

/// A failed WinHTTP call: its kind, for the words of the report's first line,
/// and WinHTTP's own text with the number, for whoever is asked for help. Some
/// systems (Wine) have no texts for WinHTTP's numbers: the number alone then.
DownloadOutcome networkFailure(DWORD error) {
    const std::string number = "error " + std::to_string(error);
    std::string text = systemMessage(error, GetModuleHandleW(L"winhttp.dll"));
    std::string reason = "WinHTTP: " + (text == number ? number : text + " (" + number + ")");
    const auto failed = rules::failed;
    // Wine's WinHTTP passes some Winsock errors through where Windows has its own.
    switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAHOST_NOT_FOUND:
        return failed(DownloadFailure::HostNotFound, std::move(reason));
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
        return failed(DownloadFailure::Refused, std::move(reason));
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
        return failed(DownloadFailure::TimedOut, std::move(reason));
    // Only at the limit of redirects: WinHTTP follows none by itself here.
    case ERROR_WINHTTP_REDIRECT_FAILED:
        return failed(DownloadFailure::Redirects, std::move(reason));
    default:
        return failed(DownloadFailure::Network, std::move(reason));
    }
}

// A file made next to the target, so that the final rename stays within one
// volume; removed again unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : folder_(rules::folderPathOf(target).wstring()) {
        std::random_device random;
        constexpr wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring suffix;
            for (int i = 0; i < 6; ++i)
                suffix.push_back(digits[random() % 36]);
            path_ = (std::filesystem::path(folder_) /
                     (L"." + target.filename().wstring() + L"." + suffix))
                        .wstring();
            // Held open, and so not removable by another run, until it is renamed or
            // removed; sharing delete access lets the rename happen while it is held.
            handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) {
                created_ = true;
                return;
            }
            creation_error_ = GetLastError();
            if (creation_error_ != ERROR_FILE_EXISTS)
                return;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        if (created_ && !committed_)
            DeleteFileW(path_.c_str());
    }

    /// 0 when the file was made, else the system's error.
    DWORD creationError() const { return created_ ? 0 : creation_error_; }

    /// Writes all of `data`; 0 or the system's error.
    DWORD write(const char* data, std::size_t size) {
        while (size > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
            if (!WriteFile(handle_, data, chunk, &written, nullptr))
                return GetLastError();
            data += written;
            size -= written;
        }
        return 0;
    }

    /// Flushes to disk and moves over `target`.
    DownloadOutcome commit(const std::filesystem::path& target) {
        if (!FlushFileBuffers(handle_))
            return rules::cannotWrite(target, systemMessage(GetLastError()));
        // A reader that opened the copy without letting it be replaced (a virus
        // scanner, an editor) holds it only for a moment.
        DWORD error = 0;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (MoveFileExW(path_.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
                committed_ = true;
                return rules::succeeded();
            }
            error = GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return rules::cannotReplace(target, systemMessage(error));
    }

private:
    std::wstring folder_;
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD creation_error_ = 0;
    bool created_ = false;
    bool committed_ = false;
};

/// Removes the temporary files for `target` that no process holds open: a
/// download holds its own until it ends, so these were left by a run that was
/// killed. Such a file opens for deletion without sharing only when no handle
/// is open on it, and goes when that handle is closed.
void removeUnheldTemporaries(const std::filesystem::path& target) {
    for (const std::filesystem::path& temporary : rules::temporariesFor(target)) {
        const HANDLE handle = CreateFileW(temporary.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
}

/// Writes `validators` beside `copy` for its current version, or removes the
/// old ones when there are none. A failure only costs a full download later.
void keepValidators(const std::filesystem::path& copy, const rules::Validators& validators) {
    const std::filesystem::path file = rules::validatorsFileFor(copy);
    const std::optional<rules::CopyStamp> stamp = rules::stampOf(copy);
    if (stamp && !validators.empty()) {
        TemporaryFile temporary(file);
        const std::string text = rules::formatValidators(*stamp, validators);
        if (temporary.creationError() == 0 && temporary.write(text.data(), text.size()) == 0 &&
            temporary.commit(file).ok)
            return;
    }
    DeleteFileW(file.c_str());
}

/// The answer's head, line by line, as the rules read it.
void readHead(HINTERNET request, rules::AnswerHead& head) {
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
            head.addLine(std::string_view(text).substr(start, end - start));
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

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

DownloadOutcome abandoned() {
    return rules::failed(DownloadFailure::Network, "WinHTTP: the download was abandoned");
}

// WinHTTP's synchronous calls cannot be told to stop, and their own time-outs
// run per call: a server that sends its head a byte at a time never trips them.
// Windows ends a call whose request handle is closed from another thread, but
// Wine's WinHTTP goes on waiting. So a download runs on a thread of its own
// while its caller waits for the outcome only until the deadline or a cancel;
// then the caller closes the request, removes the temporary file and returns,
// and the transfer, whenever its call comes back, finds that it was given up
// and stops without touching the copy. This is what the two sides share.
class Transfer {
public:
    explicit Transfer(std::unique_ptr<TemporaryFile> temporary)
        : temporary_(std::move(temporary)) {}

    // ---- the caller's side ----

    /// The transfer's outcome, or the time limit's or the cancel's when
    /// either comes first.
    DownloadOutcome await(Clock::time_point deadline, const std::atomic<bool>* cancel) {
        HINTERNET closing = nullptr;
        bool timed_out = false;
        {
            std::unique_lock lock(mutex_);
            const auto ended = [this] { return outcome_.has_value() || committing_; };
            while (true) {
                // A commit is a moment's work on the local disk: it is let finish.
                if (committing_)
                    changed_.wait(lock, [this] { return outcome_.has_value(); });
                if (outcome_)
                    return std::move(*outcome_);
                const Clock::time_point wake =
                    cancel ? std::min(deadline, Clock::now() + kCancelPoll) : deadline;
                if (changed_.wait_until(lock, wake, ended))
                    continue;
                timed_out = Clock::now() >= deadline;
                if (timed_out || cancelled(cancel))
                    break;
            }
            given_up_ = true;
            closing = std::exchange(watched_, nullptr);
            temporary_.reset();
        }
        if (closing)
            WinHttpCloseHandle(closing);
        return timed_out ? networkFailure(ERROR_WINHTTP_TIMEOUT) : abandoned();
    }

    // ---- the transfer's side ----

    /// Hands the outcome to the caller; an uncommitted temporary file is gone by then.
    void finish(DownloadOutcome outcome) {
        {
            const std::lock_guard lock(mutex_);
            temporary_.reset();
            outcome_ = std::move(outcome);
        }
        changed_.notify_one();
    }

    bool givenUp() const {
        const std::lock_guard lock(mutex_);
        return given_up_;
    }

    /// Writes to the temporary file; 0, the system's error, or ERROR_CANCELLED
    /// once the caller gave up.
    DWORD write(const char* data, std::size_t size) {
        const std::lock_guard lock(mutex_);
        return temporary_ ? temporary_->write(data, size) : ERROR_CANCELLED;
    }

    /// Moves the temporary file over `target`, unless the caller gave up; from
    /// here on the caller waits for finish().
    DownloadOutcome commit(const std::filesystem::path& target) {
        {
            const std::lock_guard lock(mutex_);
            if (given_up_)
                return abandoned();
            committing_ = true;
        }
        changed_.notify_one();
        return temporary_->commit(target);
    }

    /// Lets the caller close `request`'s handle while this lives; a handle
    /// closed so is forgotten by `request` afterwards, so that it is closed
    /// once. A request made after the caller gave up is closed at once.
    class Watch {
    public:
        Watch(Transfer& transfer, InternetHandle& request)
            : transfer_(transfer), request_(request) {
            const std::lock_guard lock(transfer_.mutex_);
            if (transfer_.given_up_) {
                WinHttpCloseHandle(std::exchange(request_.value, nullptr));
                return;
            }
            transfer_.watched_ = request_.value;
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch() {
            const std::lock_guard lock(transfer_.mutex_);
            // No longer watched: the caller closed the handle (or this did, at once).
            if (!std::exchange(transfer_.watched_, nullptr))
                request_.value = nullptr;
        }

    private:
        Transfer& transfer_;
        InternetHandle& request_;
    };

private:
    // A cancel flag cannot wake anyone, so it is looked at this often.
    static constexpr std::chrono::milliseconds kCancelPoll{100};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<TemporaryFile> temporary_;
    std::optional<DownloadOutcome> outcome_;
    bool given_up_ = false;
    bool committing_ = false;
    HINTERNET watched_ = nullptr;
};

/// A failed WinHTTP call.
DownloadOutcome callFailure(DWORD error) {
    if (error == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW)
        return rules::answerTooLarge();
    return networkFailure(error);
}

DWORD milliseconds(Clock::duration duration) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<DWORD>(std::max<long long>(1, count));
}

/// One download's WinHTTP session, on the transfer's thread.
class Session {
public:
    Session(const std::wstring& user_agent, const DownloadLimits& limits, Transfer& transfer)
        : user_agent_(user_agent), limits_(limits), transfer_(transfer) {}

    DownloadOutcome get(const std::string& url, const std::filesystem::path& file,
                        Clock::time_point deadline) {
        const rules::Validators sent = rules::validatorsToSend(file);
        std::wstring conditions;
        for (const std::string& line : rules::conditionalHeaders(sent))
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

        std::wstring current = toWide(url);
        for (long redirects = 0;; ++redirects) {
            if (transfer_.givenUp())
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
            const Transfer::Watch watch(transfer_, request);
            bool decodes = false;
            if (!prepare(request.value, deadline, decodes))
                return callFailure(GetLastError());
            if (Clock::now() >= deadline)
                return networkFailure(ERROR_WINHTTP_TIMEOUT);
            // Validators belong to the address they came from, never to a redirect's target.
            const bool conditional = redirects == 0 && !conditions.empty();
            if (conditional && !WinHttpAddRequestHeaders(request.value, conditions.c_str(),
                                                         static_cast<DWORD>(conditions.size()),
                                                         WINHTTP_ADDREQ_FLAG_ADD))
                return callFailure(GetLastError());
            if (!WinHttpSendRequest(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
                !WinHttpReceiveResponse(request.value, nullptr))
                return callFailure(GetLastError());
            // Not every WinHTTP keeps to the option's bound (Wine's has none).
            if (headBytes(request.value) > kMaxHeadBytes)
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
            // An error page is of no use, however long; its body is never read.
            switch (rules::judgeStatus(status, conditional)) {
            case rules::StatusVerdict::Body:
                return receive(request.value, decodes, file, redirects == 0);
            case rules::StatusVerdict::NotModified:
                return rules::notModified();
            case rules::StatusVerdict::Failure:
                return rules::httpStatus(status);
            }
            return rules::httpStatus(status);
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
        DWORD head_bytes = kMaxHeadBytes;
        WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &head_bytes,
                         sizeof head_bytes);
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

    /// `own_address`: the answer came from the address asked for, not through a redirect, so
    /// its validators may be sent there next time.
    DownloadOutcome receive(HINTERNET request, bool decodes, const std::filesystem::path& file,
                            bool own_address) {
        rules::AnswerHead head;
        readHead(request, head);
        if (head.lengthsDisagree())
            return rules::lengthsDisagree();
        std::optional<std::int64_t> announced;
        if (const auto length = header(request, WINHTTP_QUERY_CONTENT_LENGTH))
            announced = std::wcstoll(length->c_str(), nullptr, 10);
        // Bytes in an encoding that nothing here decodes are no feed, whatever they look like.
        const std::optional<std::wstring> encoding =
            header(request, WINHTTP_QUERY_CONTENT_ENCODING);
        if (!readableAsSent(encoding, decodes))
            return rules::unknownEncoding(toUtf8(*encoding));
        // A compressed body's announced length counts the compressed bytes.
        const bool encoded = encoding.has_value();
        if (announced && !encoded && *announced > limits_.max_body_bytes)
            return rules::bodyTooLarge(limits_.max_body_bytes);

        rules::FeedCheck check;
        std::int64_t received = 0;
        // The low-speed rule: over each stretch of low_speed_time, at least
        // low_speed_bytes_per_second on average.
        Clock::time_point stretch_start = Clock::now();
        std::int64_t stretch_bytes = 0;
        const std::int64_t stretch_minimum =
            limits_.low_speed_bytes_per_second * limits_.low_speed_time.count();
        std::string buffer(64 * 1024, '\0');
        while (true) {
            if (transfer_.givenUp())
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
            if (got == 0)
                break;
            if (static_cast<std::int64_t>(got) > limits_.max_body_bytes - received)
                return rules::bodyTooLarge(limits_.max_body_bytes);
            received += got;
            stretch_bytes += got;
            const std::string_view chunk(buffer.data(), got);
            check.add(chunk);
            // What starts as no feed is not worth the rest of the download.
            if (!check.mayBeFeed())
                return rules::notAFeed(rules::FeedVerdict::NotAFeed);
            if (const DWORD error = transfer_.write(chunk.data(), chunk.size()); error != 0)
                return rules::cannotWrite(file, systemMessage(error));
            if (Clock::now() - stretch_start >= limits_.low_speed_time) {
                if (stretch_bytes < stretch_minimum)
                    return networkFailure(ERROR_WINHTTP_TIMEOUT);
                stretch_start = Clock::now();
                stretch_bytes = 0;
            }
        }
        // Cut short: WinHTTP (Wine's, at least) ends the body where the connection ended.
        if (announced && !encoded && received < *announced)
            return rules::notAFeed(rules::FeedVerdict::Incomplete);
        if (const rules::FeedVerdict verdict = check.verdict(); verdict != rules::FeedVerdict::Feed)
            return rules::notAFeed(verdict);
        if (DownloadOutcome committed = transfer_.commit(file); !committed.ok)
            return committed;
        keepValidators(file, own_address ? head.validators() : rules::Validators{});
        return rules::succeeded();
    }

    static constexpr DWORD kMaxHeadBytes = 64 * 1024;

    const std::wstring& user_agent_;
    const DownloadLimits& limits_;
    Transfer& transfer_;
};

class WinHttpDownloader : public Downloader {
public:
    WinHttpDownloader(std::string user_agent, DownloadLimits limits)
        : user_agent_(toWide(user_agent)), limits_(limits) {}

    DownloadOutcome download(const std::string& url, const std::filesystem::path& file,
                             const std::atomic<bool>* cancel) override {
        // No place for the copy (the store found no folder): nothing would be kept, and the
        // working folder is no place for a temporary file.
        if (file.empty())
            return rules::noFolder();
        removeUnheldTemporaries(file);
        removeUnheldTemporaries(rules::validatorsFileFor(file));
        auto temporary = std::make_unique<TemporaryFile>(file);
        if (const DWORD error = temporary->creationError(); error != 0)
            return rules::cannotWrite(file, systemMessage(error));
        const Clock::time_point deadline = Clock::now() + limits_.total_timeout;
        const auto transfer = std::make_shared<Transfer>(std::move(temporary));
        // The thread owns copies of all it uses, since it may outlive this call.
        auto run = [transfer, url, file, deadline, user_agent = user_agent_, limits = limits_] {
            transfer->finish(Session{user_agent, limits, *transfer}.get(url, file, deadline));
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            // Without a thread of its own the download is bound by WinHTTP's time-outs only.
            run();
        }
        return transfer->await(deadline, cancel);
    }

private:
    std::wstring user_agent_;
    DownloadLimits limits_;
};

} // namespace

std::unique_ptr<Downloader> makeWinHttpDownloader(std::string user_agent, DownloadLimits limits) {
    return std::make_unique<WinHttpDownloader>(std::move(user_agent), limits);
}

} // namespace platform
