// The rules of a feed download that hold whatever library carries the bytes
// (libcurl on Linux, WinHTTP on Windows). The download transaction
// (download/transaction.h) passes the answer's head lines through AnswerHead
// and its body through FeedCheck while the body is written to a temporary file
// beside the copy; only an answer these accept replaces the copy, and its
// validators, written beside it for the next, conditional, request, name the
// new copy's own file before it is renamed into place. The reason texts of
// every failure, the validators file and the names of the temporary files are
// defined here so that all downloaders say and leave the same.
#pragma once

#include "platform/services.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::download_rules {

// ---- Is the body a feed? ----

enum class FeedVerdict {
    Feed,       ///< starts with a feed's root element and ends with its close tag
    NotAFeed,   ///< its first element is not a feed's root element (or it has none)
    Incomplete, ///< starts as a feed but does not end with the root's close tag
};

/// The family a feed's root element names.
enum class FeedFormat {
    Rss,  ///< `rss`, `rdf:RDF` or `channel`: RSS 0.9x, 1.0 and 2.0
    Atom, ///< `feed` in the Atom namespace, or in none
};

/// The namespace of Atom 1.0's elements.
inline constexpr std::string_view atom_namespace = "http://www.w3.org/2005/Atom";

/// XML's white space (space, tab, CR, LF), which the feed check and the feed's readers all
/// go by: no other byte, whatever the locale.
inline bool isXmlSpace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

/// `text` without the XML white space at either end.
inline std::string_view trimXmlSpace(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

/// Reads a body as it arrives, in a few bytes of state whatever its length.
/// The body is a feed when, after an optional UTF-8 byte-order mark and a
/// prolog of white space, processing instructions (the XML declaration among
/// them), comments and a doctype, its first element is `rss`, `rdf:RDF` or
/// `channel`, or `feed` in the Atom namespace or in none (with a prefix, one
/// its own attributes bind to the Atom namespace; names and the namespace are
/// compared byte for byte), and it ends with that element's close tag followed
/// by nothing but white space and comments, of any length. Content types are
/// not looked at: many sites send feeds as text/html. The verdict does not
/// depend on how the body is cut into pieces.
class FeedCheck {
public:
    /// Takes the next bytes of the body.
    void add(std::string_view bytes);
    /// False as soon as the start of the body shows that it is not a feed, so
    /// that the rest need not be downloaded.
    bool mayBeFeed() const { return head_ != Head::Rejected; }
    /// The verdict on the bytes added so far, taken as the whole body.
    FeedVerdict verdict() const;
    /// The format of the root element, once its start tag has been read and
    /// accepted; none before and for a body that is not a feed.
    std::optional<FeedFormat> format() const;

private:
    /// Where the reading of the body's start stands: before the root element
    /// (in the prolog or one of its parts), in its name, or done.
    enum class Head {
        Start,
        Prolog,
        Markup,
        Instruction,
        Bang,
        Comment,
        Doctype,
        Name,
        Attributes, ///< in the start tag of an Atom root, between attributes
        AttributeName,
        BeforeEquals,
        BeforeValue,
        AttributeValue,
        Accepted,
        Rejected
    };
    void read(char byte);
    void readAttribute(char byte);
    void acceptRoot(FeedFormat format);
    void readAfterRoot(std::string_view bytes);

    Head head_ = Head::Start;
    std::size_t bom_matched_ = 0;
    std::string token_;    ///< the bang's keyword or the root element's name, as read so far
    std::string prefix_;   ///< the Atom root's prefix, empty when it has none
    std::string attribute_; ///< the name of the Atom root's attribute being read
    std::string value_;     ///< its value, as read so far (only its start: see max_name_bytes)
    std::optional<std::string> namespace_; ///< the root's namespace, when its tag declares one
    FeedFormat format_ = FeedFormat::Rss;
    std::string recent_;   ///< the last bytes of an instruction or comment, for its end
    char quote_ = '\0';    ///< the quote open in a doctype or attribute value, if any
    int subset_depth_ = 0; ///< brackets open in a doctype's internal subset
    std::string close_tag_; ///< "</" and the accepted root element's name
    /// How much of close_tag_ the last bytes match; at its size, the name is
    /// complete and white space or the '>' may follow.
    std::size_t close_matched_ = 0;
    /// The states that the bytes after each close tag read so far can be in,
    /// one bit each (see download_rules.cpp): a close tag may turn out to sit
    /// inside a trailing comment, so every candidate is followed at once.
    unsigned trailer_ = 0;
};

// ---- The answer's head ----

/// The validators of a representation, as the server last sent them.
struct Validators {
    std::string etag;          ///< the ETag header's value, empty when none
    std::string last_modified; ///< the Last-Modified header's value, empty when none
    bool empty() const { return etag.empty() && last_modified.empty(); }
    bool operator==(const Validators&) const = default;
};

/// Reads the header lines of an answer, one per call, with or without their
/// line end. A status line ("HTTP/1.1 301 ...") starts a new answer, so after
/// redirects only the last answer's headers count.
class AnswerHead {
public:
    void addLine(std::string_view line);
    /// ETag and Last-Modified; a value with control characters or over 1 KiB is
    /// dropped, since it would be sent back in a request header.
    const Validators& validators() const { return validators_; }
    /// Whether Content-Length was given more than once (or as a list) with
    /// different values; the body's length is then unknown, whatever a
    /// library made of it.
    bool lengthsDisagree() const { return lengths_disagree_; }
    /// The body's length as Content-Length gives it; none when it is not given, not a
    /// number of bytes, or the lengths disagree.
    std::optional<std::int64_t> announcedLength() const;
    /// Whether a Content-Encoding was given: the announced length then counts the bytes as
    /// sent, not as decoded.
    bool encoded() const { return encoded_; }

private:
    Validators validators_;
    std::string length_;
    bool lengths_disagree_ = false;
    bool encoded_ = false;
};

/// What a status means for the download: 200 brings the body; 304 answers a
/// conditional request when one was sent; anything else is a failure.
enum class StatusVerdict { Body, NotModified, Failure };
StatusVerdict judgeStatus(long status, bool conditional);

// ---- Validators beside the copy ----

/// Identifies one download's copy: the file itself (which two files never share while both
/// exist, and which a rename keeps) with its size and last write time, as the system gives
/// them. Validators are sent only for the copy they came with, so that a crash, or another
/// instance renaming its own download into place in between, can never pair them with
/// another download, even one written in the same clock tick.
struct CopyStamp {
    std::uint64_t volume = 0; ///< the device (POSIX) or the volume's serial number (Windows)
    std::uint64_t file = 0;   ///< the inode (POSIX) or the file index (Windows)
    std::uintmax_t size = 0;
    std::int64_t modified = 0; ///< the system's own ticks
    bool operator==(const CopyStamp&) const = default;
};

/// "feed.xml.validators" beside "feed.xml".
std::filesystem::path validatorsFileFor(const std::filesystem::path& copy);

/// The validators file's text: one "Name: value" line each for the copy's
/// stamp ("Copy: VOLUME FILE SIZE TICKS"), "ETag" and "Last-Modified", the last
/// two only when known; lines end in LF.
std::string formatValidators(const CopyStamp& stamp, const Validators& validators);

/// The validators in `text` when it names `stamp` as its copy; empty when it
/// names another copy, none, or is not in the format (a file of an earlier
/// version names its copy by size and time alone, which names none now).
/// Unknown lines are skipped, and so are values that AnswerHead would have
/// dropped.
Validators parseValidators(std::string_view text, const CopyStamp& stamp);

/// The validators to send with a request for `copy`, whose current stamp is
/// `stamp`: those in its validators file, when that names the stamp; else
/// none (and always without a stamp), and the request is unconditional.
Validators validatorsToSend(const std::filesystem::path& copy,
                            const std::optional<CopyStamp>& stamp);

/// The request header lines that make a request conditional on `validators`:
/// "If-None-Match: ..." and "If-Modified-Since: ...", each only when known.
std::vector<std::string> conditionalHeaders(const Validators& validators);

// ---- Temporary files beside the copy ----

/// A temporary file for `target` is named "." + the target's file name + "."
/// + 6 letters or digits, in the target's folder (mkstemp's pattern).
bool isTemporaryName(std::string_view name, std::string_view target_name);

/// The regular files in `target`'s folder with temporary names for it; none
/// when the folder cannot be read.
std::vector<std::filesystem::path> temporariesFor(const std::filesystem::path& target);

/// Removes the temporary files for `target` that were last written longer
/// than `limit` ago: a download ends (by success, failure or time limit)
/// within `limit` of its last write, so such a file was left by a process
/// that was killed. Younger ones may belong to a download running in another
/// instance and are kept. Errors are ignored; a file left now goes next time.
void removeStaleTemporaries(const std::filesystem::path& target, std::chrono::seconds limit);

// ---- What a person reads ----

/// The folder that holds `target`, "." when it names none.
std::filesystem::path folderPathOf(const std::filesystem::path& target);
/// folderPathOf as the program's text.
std::string folderOf(const std::filesystem::path& target);

/// A failure of `kind`; for those of the transport, `reason` is in the library's
/// words ("curl: Could not resolve host: www.example.org").
DownloadOutcome failed(DownloadFailure kind, std::string reason);
DownloadOutcome succeeded();
/// ok, and not_modified: the copy was current and left alone.
DownloadOutcome notModified();
/// "HTTP status 404"
DownloadOutcome httpStatus(long status);
/// "the feed is larger than 32 MiB"
DownloadOutcome bodyTooLarge(std::int64_t max_body_bytes);
/// "the server's answer is too large": its head was over the library's limit.
DownloadOutcome answerTooLarge();
/// "the server's answer is not a feed" or "the feed is incomplete"; `verdict`
/// is not Feed.
DownloadOutcome notAFeed(FeedVerdict verdict);
/// "the server's answer is in an encoding that cannot be read: ENCODING"
DownloadOutcome unknownEncoding(std::string_view encoding);
/// "the server's answer gives two different lengths"
DownloadOutcome lengthsDisagree();
/// "cannot write FOLDER: SYSTEM TEXT", for the temporary file beside `target`.
DownloadOutcome cannotWrite(const std::filesystem::path& target, std::string_view system_text);
/// "there is no folder for the copy": the target is an empty path.
DownloadOutcome noFolder();
/// "the copy COPY could not be replaced: SYSTEM TEXT"
DownloadOutcome cannotReplace(const std::filesystem::path& copy, std::string_view system_text);

} // namespace platform::download_rules
