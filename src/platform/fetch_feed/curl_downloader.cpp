// The feed download over libcurl: the transport of the download transaction
// (download/transaction.h), which judges the answer and keeps the copy, over
// the POSIX files beside it. Only the download helper (fetch-feed) runs it;
// the windows' process downloads through that (helper_downloader.cpp).
#include "download/transaction.h"
#include "download/download_rules.h"
#include "platform/linux/linux_services.h"
#include "platform/fetch_feed/posix_download_files.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace rules = download_rules;

/// libcurl wants curl_global_init before any other of its calls, once, while
/// no other thread uses it: the first download makes that call, and the
/// libraries it set up stay for the life of the process.
CURLcode curlReady() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// ---- One transfer ----

struct Transfer {
    Transfer(CURL* handle_, download::Receiver& receiver_, std::stop_token stop_, bool conditional_,
             bool sent_on_)
        : handle(handle_), receiver(&receiver_), stop(std::move(stop_)), conditional(conditional_),
          sent_on(sent_on_) {}

    CURL* handle;
    download::Receiver* receiver;
    std::stop_token stop;
    /// The request with the conditions, which follows no redirect: a redirect's body is not
    /// the answer.
    bool conditional;
    /// The request to where the conditional one was sent on.
    bool sent_on;
    bool answered = false;
    /// The receiver wants no more: curl's write error is its doing.
    bool stopped = false;
};

long statusOf(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

/// Whether the answer so far sends the request on elsewhere.
bool sendsOn(CURL* handle) {
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    return location != nullptr;
}

/// Tells the receiver that the last answer's head is whole; false when it wants no body.
bool answer(Transfer& transfer) {
    transfer.answered = true;
    long redirects = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_REDIRECT_COUNT, &redirects);
    return transfer.receiver->answer(statusOf(transfer.handle), transfer.sent_on || redirects > 0);
}

std::size_t receiveHeadLine(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->receiver->headLine(std::string_view(data, size * count));
    return size * count;
}

// Returning less than asked makes curl stop the transfer with CURLE_WRITE_ERROR.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.conditional && sendsOn(transfer.handle))
        return 0;
    if ((!transfer.answered && !answer(transfer)) ||
        !transfer.receiver->body(std::string_view(data, bytes))) {
        transfer.stopped = true;
        return 0;
    }
    return bytes;
}

// curl calls this about once a second even while nothing arrives; non-zero
// ends the transfer (CURLE_ABORTED_BY_CALLBACK).
int watchStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

DownloadFailure failureOf(CURLcode result) {
    if (result == CURLE_COULDNT_RESOLVE_HOST)
        return DownloadFailure::HostNotFound;
    if (result == CURLE_COULDNT_CONNECT)
        return DownloadFailure::Refused;
    if (result == CURLE_OPERATION_TIMEDOUT)
        return DownloadFailure::TimedOut;
    if (result == CURLE_TOO_MANY_REDIRECTS)
        return DownloadFailure::Redirects;
    // The handshake failed (no protocol in common, as a rule) or the certificate was refused.
    if (result == CURLE_SSL_CONNECT_ERROR || result == CURLE_PEER_FAILED_VERIFICATION)
        return DownloadFailure::Tls;
    // The body ended before its announced length or chunked end, or its
    // content encoding is corrupt.
    if (result == CURLE_PARTIAL_FILE || result == CURLE_BAD_CONTENT_ENCODING)
        return DownloadFailure::NotAFeed;
    return DownloadFailure::Network;
}

class CurlTransport final : public download::Transport {
public:
    CurlTransport(std::string user_agent, DownloadLimits limits)
        : user_agent_(std::move(user_agent)), limits_(std::move(limits)) {}

    // Where the system's loader binds libcurl's functions at their first call, a libcurl
    // without them ends the process here, before any file is made beside the copy.
    std::optional<DownloadOutcome> unavailable() override {
        if (const CURLcode ready = curlReady(); ready != CURLE_OK)
            return rules::failed(DownloadFailure::Network,
                                 std::string("curl: ") + curl_easy_strerror(ready));
        return std::nullopt;
    }

    std::optional<DownloadOutcome> perform(const download::Request& request,
                                           download::Receiver& receiver,
                                           std::stop_token stop) override {
        CurlEasy handle(curl_easy_init());
        if (!handle)
            return rules::failed(DownloadFailure::Network, "curl: cannot create a transfer handle");
        CurlList headers;
        for (const std::string& line : request.conditions) {
            curl_slist* const longer = curl_slist_append(headers.get(), line.c_str());
            if (longer == nullptr)
                return rules::failed(DownloadFailure::Network, "curl: out of memory");
            static_cast<void>(headers.release());
            headers.reset(longer);
        }

        // A request with conditions follows no redirect; where it is sent on, the place it is
        // sent to is asked without them, within the time and redirects left.
        const auto started = std::chrono::steady_clock::now();
        const bool conditional = headers != nullptr;
        Transfer transfer(handle.get(), receiver, stop, conditional, false);
        char error_text[CURL_ERROR_SIZE] = {};
        configure(handle.get(), request.url, transfer, error_text);
        curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, conditional ? 0L : 1L);
        CURLcode result = curl_easy_perform(handle.get());
        char* location = nullptr;
        curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location);
        // The head arrived whole; a body, if any, was refused at its first byte.
        const auto headWhole = [&] {
            return result == CURLE_OK || (result == CURLE_WRITE_ERROR && !transfer.stopped);
        };
        if (conditional && headWhole() && statusOf(handle.get()) != 304 && location != nullptr) {
            const std::string next = location;
            transfer = Transfer(handle.get(), receiver, stop, false, true);
            error_text[0] = '\0';
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            curl_easy_setopt(handle.get(), CURLOPT_URL, next.c_str());
            curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS,
                             std::max(0L, limits_.max_redirects - 1));
            curl_easy_setopt(
                handle.get(), CURLOPT_TIMEOUT_MS,
                std::max(1L, static_cast<long>((limits_.total_timeout - spent).count())));
            result = curl_easy_perform(handle.get());
        }
        if (!transfer.answered && result == CURLE_OK)
            answer(transfer);
        if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.stopped))
            return std::nullopt;
        // curl's answer to a head line over its limit (CURLE_TOO_LARGE from 8.6).
        if (result == CURLE_OUT_OF_MEMORY)
            return rules::answerTooLarge();
        const char* text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
        return rules::failed(failureOf(result), std::string("curl: ") + text);
    }

private:
    void configure(CURL* handle, const std::string& url, Transfer& transfer,
                   char* error_text) const {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
        // Timeouts must not use SIGALRM: the caller may be one thread among others.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // A redirect must not turn a web address into a local file or another protocol.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits_.max_redirects);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        if (!limits_.ca_file.empty()) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, limits_.ca_file.c_str());
            // Without this the system's folder of certificates would count too.
            curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        // Empty means every encoding this libcurl can decode; the body is stored decoded.
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent_.c_str());

        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(limits_.connect_timeout.count()));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits_.low_speed_bytes_per_second);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(limits_.low_speed_time.count()));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits_.total_timeout.count()));

        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeadLine);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watchStop);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    std::string user_agent_;
    DownloadLimits limits_;
};

} // namespace

std::unique_ptr<Downloader> makeCurlDownloader(std::string user_agent, DownloadLimits limits) {
    auto files = makePosixLocalFiles(limits.total_timeout);
    auto transport = std::make_unique<CurlTransport>(std::move(user_agent), limits);
    return download::makeDownloader(std::move(transport), std::move(files), std::move(limits));
}

} // namespace platform
