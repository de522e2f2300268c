// The feed download over WinHTTP, synchronous, with the rules of the Linux
// downloader: only http and https (redirects included, at most the limit of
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
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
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

/// A failed WinHTTP call, in WinHTTP's own words.
DownloadOutcome networkFailure(DWORD error) {
    std::string reason = "WinHTTP: " + systemMessage(error, GetModuleHandleW(L"winhttp.dll"));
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
            handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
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
        CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        // A reader that opened the copy without letting it be replaced (a virus
        // scanner, an editor) holds it only for a moment.
        DWORD error = 0;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (MoveFileExW(path_.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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

// WinHTTP cannot break off a synchronous call that waits on the network, so a
// cancel flag is looked at between the calls: before each request and each
// piece of the body; a call already waiting ends by the time limits.
bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

DownloadOutcome abandoned() {
    return rules::failed(DownloadFailure::Network, "WinHTTP: the download was abandoned");
}

DWORD milliseconds(Clock::duration duration) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<DWORD>(std::max<long long>(1, count));
}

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
        rules::removeStaleTemporaries(file, limits_.total_timeout);
        rules::removeStaleTemporaries(rules::validatorsFileFor(file), limits_.total_timeout);
        TemporaryFile temporary(file);
        if (const DWORD error = temporary.creationError(); error != 0)
            return rules::cannotWrite(file, systemMessage(error));
        const rules::Validators sent = rules::validatorsToSend(file);
        std::wstring conditions;
        for (const std::string& line : rules::conditionalHeaders(sent))
            conditions += toWide(line) + L"\r\n";

        const Clock::time_point deadline = Clock::now() + limits_.total_timeout;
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
            if (cancelled(cancel))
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
            bool decodes = false;
            if (!prepare(request.value, deadline, decodes))
                return networkFailure(GetLastError());
            if (Clock::now() >= deadline)
                return networkFailure(ERROR_WINHTTP_TIMEOUT);
            if (!conditions.empty() &&
                !WinHttpAddRequestHeaders(request.value, conditions.c_str(),
                                          static_cast<DWORD>(conditions.size()),
                                          WINHTTP_ADDREQ_FLAG_ADD))
                return networkFailure(GetLastError());
            if (!WinHttpSendRequest(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
                !WinHttpReceiveResponse(request.value, nullptr))
                return networkFailure(GetLastError());

            DWORD status = 0;
            DWORD size = sizeof status;
            if (!WinHttpQueryHeaders(
                    request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                    WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
                return networkFailure(GetLastError());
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
            switch (rules::judgeStatus(status, !sent.empty())) {
            case rules::StatusVerdict::Body:
                return receive(request.value, decodes, temporary, file, deadline, cancel);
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

    DownloadOutcome receive(HINTERNET request, bool decodes, TemporaryFile& temporary,
                            const std::filesystem::path& file, Clock::time_point deadline,
                            const std::atomic<bool>* cancel) const {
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
            if (cancelled(cancel))
                return abandoned();
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return networkFailure(ERROR_WINHTTP_TIMEOUT);
            DWORD silence = std::min(milliseconds(limits_.low_speed_time - (now - stretch_start)),
                                     milliseconds(deadline - now));
            WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &silence, sizeof silence);
            // Waits for the next bytes only, so that the time rules see each arrival.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request, &available))
                return networkFailure(GetLastError());
            DWORD got = 0;
            const DWORD wanted = std::min(available, static_cast<DWORD>(buffer.size()));
            if (available > 0 && !WinHttpReadData(request, buffer.data(), wanted, &got))
                return networkFailure(GetLastError());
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
            if (const DWORD error = temporary.write(chunk.data(), chunk.size()); error != 0)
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
        if (DownloadOutcome committed = temporary.commit(file); !committed.ok)
            return committed;
        keepValidators(file, head.validators());
        return rules::succeeded();
    }

    std::wstring user_agent_;
    DownloadLimits limits_;
};

} // namespace

std::unique_ptr<Downloader> makeWinHttpDownloader(std::string user_agent, DownloadLimits limits) {
    return std::make_unique<WinHttpDownloader>(std::move(user_agent), limits);
}

} // namespace platform
