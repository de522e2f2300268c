#include "download/transaction.h"

#include <utility>

namespace download {
namespace {

namespace fs = std::filesystem;
namespace rules = platform::download_rules;

/// The answer as the rules judge it while it arrives: what a verdict needs
/// afterwards is kept here, and the body goes to the temporary file.
class Answer final : public Receiver {
public:
    Answer(TemporaryFile& file, std::int64_t max_body_bytes, bool conditional)
        : file_(file), max_body_bytes_(max_body_bytes), conditional_(conditional) {}

    void headLine(std::string_view line) override { head_.addLine(line); }

    bool answer(long status, bool redirected) override {
        status_ = status;
        redirected_ = redirected;
        // An error page is of no use, however long: its body is never read.
        if (verdict() != rules::StatusVerdict::Body || head_.lengthsDisagree())
            return false;
        // A compressed body's announced length counts the compressed bytes.
        if (const auto announced = head_.announcedLength();
            announced && !head_.encoded() && *announced > max_body_bytes_) {
            too_large_ = true;
            return false;
        }
        return true;
    }

    bool body(std::string_view bytes) override {
        // The body ends at its announced length, whatever a transport goes on to hand over.
        const auto announced = head_.announcedLength();
        const bool at_end = announced && !head_.encoded() &&
                            static_cast<std::int64_t>(bytes.size()) >= *announced - received_;
        if (at_end)
            bytes = bytes.substr(0, static_cast<std::size_t>(*announced - received_));
        if (static_cast<std::int64_t>(bytes.size()) > max_body_bytes_ - received_) {
            too_large_ = true;
            return false;
        }
        received_ += static_cast<std::int64_t>(bytes.size());
        check_.add(bytes);
        // A login page or an error page: the rest cannot make it a feed.
        if (!check_.mayBeFeed())
            return false;
        write_error_ = file_.write(bytes);
        return write_error_.empty() && !at_end;
    }

    /// The outcome of the whole answer once the transport has returned `failure`; none when
    /// it is a whole feed, which may replace the copy.
    std::optional<DownloadOutcome> judge(const std::optional<DownloadOutcome>& failure,
                                         const fs::path& copy) const {
        if (!write_error_.empty())
            return rules::cannotWrite(copy, write_error_);
        // A head that arrived whole has the server's verdict, which says more than whatever
        // then went wrong with the body.
        if (status_) {
            switch (verdict()) {
            case rules::StatusVerdict::Body:
                break;
            case rules::StatusVerdict::NotModified:
                return rules::notModified();
            case rules::StatusVerdict::Failure:
                return rules::httpStatus(*status_);
            }
        }
        if (head_.lengthsDisagree())
            return rules::lengthsDisagree();
        if (too_large_)
            return rules::bodyTooLarge(max_body_bytes_);
        if (!check_.mayBeFeed())
            return rules::notAFeed(rules::FeedVerdict::NotAFeed);
        if (failure)
            return failure;
        // Cut short where the connection ended, which some transports take as the body's end.
        if (const auto announced = head_.announcedLength();
            announced && !head_.encoded() && received_ < *announced)
            return rules::notAFeed(rules::FeedVerdict::Incomplete);
        if (const rules::FeedVerdict feed = check_.verdict(); feed != rules::FeedVerdict::Feed)
            return rules::notAFeed(feed);
        return std::nullopt;
    }

    /// The validators to keep for the new copy: only those of an answer from the address
    /// asked for, since they are sent there alone.
    rules::Validators validators() const {
        return redirected_ ? rules::Validators{} : head_.validators();
    }

private:
    rules::StatusVerdict verdict() const {
        return rules::judgeStatus(status_.value_or(0), conditional_ && !redirected_);
    }

    TemporaryFile& file_;
    std::int64_t max_body_bytes_;
    bool conditional_;
    rules::AnswerHead head_;
    rules::FeedCheck check_;
    std::optional<long> status_;
    bool redirected_ = false;
    std::int64_t received_ = 0;
    bool too_large_ = false;
    std::string write_error_;
};

/// Writes the validators for the copy `stamp` names, or removes the old ones when there are
/// none. A failure only costs a full download later.
void keepValidators(LocalFiles& files, const fs::path& copy, const std::optional<CopyStamp>& stamp,
                    const rules::Validators& validators) {
    const fs::path file = rules::validatorsFileFor(copy);
    if (stamp && !validators.empty()) {
        std::string error;
        const std::unique_ptr<TemporaryFile> temporary = files.create(file, error);
        if (temporary && temporary->write(rules::formatValidators(*stamp, validators)).empty() &&
            temporary->finish(error) && temporary->commit(file).empty())
            return;
    }
    files.remove(file);
}

} // namespace

DownloadOutcome run(Transport& transport, LocalFiles& files, std::int64_t max_body_bytes,
                    const std::string& url, const fs::path& copy, std::stop_token stop) {
    // No place for the copy (the store found no folder): nothing would be kept, and the
    // working folder is no place for a temporary file.
    if (copy.empty())
        return rules::noFolder();
    files.removeLeftTemporaries(copy);
    files.removeLeftTemporaries(rules::validatorsFileFor(copy));
    std::string error;
    const std::unique_ptr<TemporaryFile> temporary = files.create(copy, error);
    if (!temporary)
        return rules::cannotWrite(copy, error);

    const rules::Validators sent = rules::validatorsToSend(copy, files.stampOf(copy));
    Answer answer(*temporary, max_body_bytes, !sent.empty());
    const std::optional<DownloadOutcome> failure =
        transport.perform({url, rules::conditionalHeaders(sent)}, answer, std::move(stop));
    if (std::optional<DownloadOutcome> judged = answer.judge(failure, copy))
        return std::move(*judged);

    // The validators name the new copy's own file before it takes the copy's place, so that
    // whatever another run renames into place after it, they are never sent for that one.
    const std::optional<CopyStamp> stamp = temporary->finish(error);
    if (!stamp)
        return rules::cannotWrite(copy, error);
    keepValidators(files, copy, stamp, answer.validators());
    if (const std::string refused = temporary->commit(copy); !refused.empty())
        return rules::cannotReplace(copy, refused);
    return rules::succeeded();
}

namespace {

class TransactionDownloader final : public platform::Downloader {
public:
    TransactionDownloader(std::unique_ptr<Transport> transport, std::unique_ptr<LocalFiles> files,
                          platform::DownloadLimits limits)
        : transport_(std::move(transport)), files_(std::move(files)), limits_(std::move(limits)) {}

    DownloadOutcome download(const std::string& url, const fs::path& file,
                             std::stop_token stop) override {
        if (auto refused = transport_->unavailable())
            return *refused;
        return run(*transport_, *files_, limits_.max_body_bytes, url, file, std::move(stop));
    }
    const platform::DownloadLimits& limits() const override { return limits_; }

private:
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<LocalFiles> files_;
    platform::DownloadLimits limits_;
};

} // namespace

std::unique_ptr<platform::Downloader> makeDownloader(std::unique_ptr<Transport> transport,
                                                     std::unique_ptr<LocalFiles> files,
                                                     platform::DownloadLimits limits) {
    return std::make_unique<TransactionDownloader>(std::move(transport), std::move(files),
                                                   std::move(limits));
}

} // namespace download
