/*
 * Decides whether a downloaded answer may replace the local feed copy, and words the outcome when
 * it may not. FeedCheck reads the body as it arrives: the start settles the root element, and the
 * kept end must later show that root's closing tag. AnswerHead gathers lengths and validators from
 * the header lines and starts afresh at each status line. The validators are stored beside the
 * copy together with its size and modification time, and they go into a conditional request only
 * while that stamp still matches. The remaining functions find and remove leftover temporary files
 * and build the DownloadOutcome values.
 */
#include "platform/download_rules.h"

#include "platform/path_text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace platform::download_rules {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Enough for the close tag and the comments and white space a generator puts
// after it; a body whose end does not fit is taken as incomplete.
constexpr std::size_t kTailBytes = 16 * 1024;
// Both "rdf:RDF" and "channel" have seven characters, so an eighth name character already rules
// out every accepted root.
constexpr std::size_t kLongestRoot = std::string_view("rdf:RDF").size();
constexpr std::size_t kMaxValidatorBytes = 1024;
// Two values of at most 1024 bytes, their names and the Copy line stay well below these 4096
// bytes, so a larger file did not come from formatValidators.
constexpr std::uintmax_t kMaxValidatorsFileBytes = 4 * kMaxValidatorBytes;
constexpr std::size_t kTemporarySuffixLength = 6;

bool isSpace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

bool isRoot(std::string_view name) {
    return name == "rss" || name == "rdf:RDF" || name == "channel";
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for a negative char, which a header
               // byte above 0x7F can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A value goes back to the server in a header line, so it must not be able to
// end that line or start another.
bool isSendable(std::string_view value) {
    return !value.empty() && value.size() <= kMaxValidatorBytes &&
           std::none_of(value.begin(), value.end(), [](char byte) {
               const auto code = static_cast<unsigned char>(byte);
               // Tab counts as a control byte here and is refused too, while bytes from 0x80 up
               // pass.
               return code < 0x20 || code == 0x7F;
           });
}

/// Splits "Name: value" into its parts; false for a line without a colon.
bool splitHeader(std::string_view line, std::string_view& name, std::string_view& value) {
    // Only the first colon splits, so a value may contain more of them: `ETag: "a:b"` gives the
    // value `"a:b"`.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    name = trimmed(line.substr(0, colon));
    value = trimmed(line.substr(colon + 1));
    return true;
}

std::string describeSize(std::int64_t bytes) {
    constexpr std::int64_t kib = 1024;
    constexpr std::int64_t mib = kib * 1024;
    // The larger unit is tried first, because whole MiB are also whole KiB. Only exact multiples
    // are shortened: 2097152 gives "2 MiB", 1572864 gives "1536 KiB" and 1500 stays "1500 bytes".
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

// ---- FeedCheck ----

void FeedCheck::add(std::string_view bytes) {
    // The bytes may come in pieces of any size, since the state between them lives in the members.
    // Once the head is settled either way, the rest of the body is no longer read byte by byte.
    for (const char byte : bytes) {
        if (head_ == Head::Accepted || head_ == Head::Rejected)
            break;
        read(byte);
    }
    // verdict() does not look at the tail of a rejected body, so none is kept.
    if (head_ == Head::Rejected)
        return;
    // A piece this long supplies the whole tail by itself, and whatever was kept before is
    // dropped.
    if (bytes.size() >= kTailBytes) {
        tail_.assign(bytes.substr(bytes.size() - kTailBytes));
        return;
    }
    tail_.append(bytes);
    // Trimmed in steps of kTailBytes, so that each byte is moved about once.
    if (tail_.size() > 2 * kTailBytes)
        tail_.erase(0, tail_.size() - kTailBytes);
}

// Advances the head by one byte. The prolog may hold white space, instructions, comments and
// DOCTYPEs, each of which returns to Prolog; the first element name then decides between Accepted
// and Rejected.
void FeedCheck::read(char byte) {
    switch (head_) {
    case Head::Start:
        // The index stays below three, because the third match leaves this state.
        if (byte == kByteOrderMark[bom_matched_]) {
            if (++bom_matched_ == kByteOrderMark.size())
                head_ = Head::Prolog;
            return;
        }
        // Part of a byte order mark followed by something else, such as EF BB 3C, cannot begin a
        // feed.
        if (bom_matched_ != 0) {
            head_ = Head::Rejected;
            return;
        }
        head_ = Head::Prolog;
        // This byte already belongs to the prolog, so it is read again in the new state; otherwise
        // the "<" of a body without a mark would be lost.
        read(byte);
        return;
    case Head::Prolog:
        if (isSpace(byte))
            return;
        head_ = byte == '<' ? Head::Markup : Head::Rejected;
        return;
    case Head::Markup:
        // token_ and recent_ are shared by the states below, so leftovers from earlier markup must
        // go before the next one is matched.
        token_.clear();
        recent_.clear();
        if (byte == '?') {
            head_ = Head::Instruction;
            return;
        }
        if (byte == '!') {
            head_ = Head::Bang;
            return;
        }
        if (isSpace(byte) || byte == '>' || byte == '/') {
            head_ = Head::Rejected;
            return;
        }
        token_.push_back(byte);
        head_ = Head::Name;
        return;
    case Head::Instruction:
        // recent_ holds just the previous byte. In "<?>" it is still empty at ">", so the question
        // mark that opened the instruction cannot also close it.
        if (byte == '>' && recent_ == "?") {
            head_ = Head::Prolog;
            return;
        }
        recent_.assign(1, byte);
        return;
    case Head::Bang: {
        token_.push_back(byte);
        constexpr std::string_view comment = "--";
        constexpr std::string_view doctype = "DOCTYPE";
        if (token_ == comment) {
            head_ = Head::Comment;
            return;
        }
        if (token_ == doctype) {
            head_ = Head::Doctype;
            quote_ = '\0';
            subset_depth_ = 0;
            return;
        }
        // The token may still grow into either word: "-" and "DOC" wait for more, "-x" is rejected
        // at its second byte.
        if (!comment.starts_with(token_) && !doctype.starts_with(token_))
            head_ = Head::Rejected;
        return;
    }
    case Head::Comment:
        // The dashes that opened the comment are not in recent_, so "<!-->" does not close it; two
        // further dashes are needed.
        if (byte == '>' && recent_ == "--") {
            head_ = Head::Prolog;
            return;
        }
        recent_.push_back(byte);
        if (recent_.size() > 2)
            recent_.erase(0, recent_.size() - 2);
        return;
    case Head::Doctype:
        // Inside quotes, brackets and ">" are plain text until the same quote character comes
        // again.
        if (quote_ != '\0') {
            if (byte == quote_)
                quote_ = '\0';
            return;
        }
        // Only a ">" outside the brackets ends the DOCTYPE. In `<!DOCTYPE rss [<!ENTITY a "b">]>`
        // the first ">" is met at depth 1 and passed over, the second at depth 0.
        if (byte == '"' || byte == '\'')
            quote_ = byte;
        else if (byte == '[')
            ++subset_depth_;
        else if (byte == ']' && subset_depth_ > 0)
            --subset_depth_;
        else if (byte == '>' && subset_depth_ == 0)
            head_ = Head::Prolog;
        return;
    case Head::Name:
        if (isSpace(byte) || byte == '>' || byte == '/') {
            if (!isRoot(token_)) {
                head_ = Head::Rejected;
                return;
            }
            // verdict() needs the same name again for the closing tag.
            root_ = token_;
            head_ = Head::Accepted;
            return;
        }
        token_.push_back(byte);
        if (token_.size() > kLongestRoot)
            head_ = Head::Rejected;
        return;
    case Head::Accepted:
    case Head::Rejected:
        return;
    }
}

// Call this after the last add(): a body cut short has an accepted head too, and only its end
// tells the difference. For "</rss >" followed by a newline and a comment, the loop strips comment
// and newline, then the steps below take off ">", the space and "rss", leaving "</".
FeedVerdict FeedCheck::verdict() const {
    if (head_ != Head::Accepted)
        return FeedVerdict::NotAFeed;
    std::string_view rest = tail_;
    // Trailing white space and comments, from the end.
    for (;;) {
        rest = trimmedEnd(rest);
        if (!rest.ends_with("-->"))
            break;
        const std::size_t opening = rest.rfind("<!--");
        // The comment began before the kept tail, or never began, so the closing tag cannot be
        // found.
        if (opening == std::string_view::npos)
            return FeedVerdict::Incomplete;
        rest = rest.substr(0, opening);
    }
    // "</" name, optional white space, ">".
    if (!rest.ends_with('>'))
        return FeedVerdict::Incomplete;
    rest.remove_suffix(1);
    rest = trimmedEnd(rest);
    if (!rest.ends_with(root_))
        return FeedVerdict::Incomplete;
    rest.remove_suffix(root_.size());
    // Checking the name alone would accept "</xrss>" for the root "rss"; "</" must stand directly
    // before it.
    return rest.ends_with("</") ? FeedVerdict::Feed : FeedVerdict::Incomplete;
}

// ---- AnswerHead ----

void AnswerHead::addLine(std::string_view line) {
    line = trimmedEnd(line);
    // A new status line starts another answer, for instance after a redirect. Resetting everything
    // keeps the earlier answer's validators and lengths from being credited to the last one.
    if (line.starts_with("HTTP/")) {
        *this = AnswerHead();
        return;
    }
    std::string_view name;
    std::string_view value;
    if (!splitHeader(line, name, value))
        return;
    if (equalsIgnoringCase(name, "ETag")) {
        // A later header replaces an earlier one, and an unsendable value clears it rather than
        // leaving the old one in force.
        validators_.etag = isSendable(value) ? std::string(value) : std::string();
        return;
    }
    if (equalsIgnoringCase(name, "Last-Modified")) {
        validators_.last_modified = isSendable(value) ? std::string(value) : std::string();
        return;
    }
    if (!equalsIgnoringCase(name, "Content-Length"))
        return;
    // "Content-Length: 10, 10" repeats one value; "10, 12" or a second header
    // with 12 does not.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view one = trimmed(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        // Lengths are compared as text, across header lines as well as within one, so "10" and
        // "010" disagree.
        if (length_.empty())
            length_ = one;
        else if (length_ != one)
            lengths_disagree_ = true;
    }
}

StatusVerdict judgeStatus(long status, bool conditional) {
    if (status == 200)
        return StatusVerdict::Body;
    // A 304 has a meaning only if conditions were sent; without them it is a failure like any
    // other status.
    if (status == 304 && conditional)
        return StatusVerdict::NotModified;
    return StatusVerdict::Failure;
}

// ---- Validators ----

std::optional<CopyStamp> stampOf(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    // The time is a raw tick count of the file clock, used only to test for equality with a stored
    // one.
    return CopyStamp{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

fs::path validatorsFileFor(const fs::path& copy) {
    fs::path file = copy;
    // Appends to the whole name, so "feed.xml" gives "feed.xml.validators" in the same folder.
    file += ".validators";
    return file;
}

std::string formatValidators(const CopyStamp& stamp, const Validators& validators) {
    std::string text =
        "Copy: " + std::to_string(stamp.size) + " " + std::to_string(stamp.modified) + "\n";
    if (!validators.etag.empty())
        text += "ETag: " + validators.etag + "\n";
    if (!validators.last_modified.empty())
        text += "Last-Modified: " + validators.last_modified + "\n";
    return text;
}

// Reads what formatValidators writes. Lines without a colon and unknown names are skipped, and
// values are checked again because the file may have changed on disk.
Validators parseValidators(std::string_view text, const CopyStamp& stamp) {
    const std::string expected_copy =
        std::to_string(stamp.size) + " " + std::to_string(stamp.modified);
    Validators found;
    bool for_this_copy = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string_view name;
        std::string_view value;
        if (!splitHeader(line, name, value))
            continue;
        if (name == "Copy")
            for_this_copy = value == expected_copy;
        else if (name == "ETag" && isSendable(value))
            found.etag = value;
        else if (name == "Last-Modified" && isSendable(value))
            found.last_modified = value;
    }
    // Without a Copy line that matches the stamp, the validators describe some other content.
    // Sending them could bring a 304 for a copy that is not the one on disk, so none are returned.
    return for_this_copy ? found : Validators();
}

Validators validatorsToSend(const fs::path& copy) {
    const std::optional<CopyStamp> stamp = stampOf(copy);
    if (!stamp)
        return {};
    const fs::path file = validatorsFileFor(copy);
    std::error_code error;
    // The size is checked before reading, so an oversized file is never loaded. A failed file_size
    // returns the largest value and is refused as well.
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kMaxValidatorsFileBytes ||
        error)
        return {};
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return {};
    return parseValidators(text, *stamp);
}

// Empty validators give an empty list, and the request then goes out without conditions.
std::vector<std::string> conditionalHeaders(const Validators& validators) {
    std::vector<std::string> lines;
    if (!validators.etag.empty())
        lines.push_back("If-None-Match: " + validators.etag);
    if (!validators.last_modified.empty())
        lines.push_back("If-Modified-Since: " + validators.last_modified);
    return lines;
}

// ---- Temporary files ----

bool isTemporaryName(std::string_view name, std::string_view target_name) {
    // For the target "feed.xml" a match looks like ".feed.xml.a1B2c3": 1 + 8 + 1 + 6 = 16
    // characters. Fixing the length first means exactly six characters remain for the last check.
    if (name.size() != 1 + target_name.size() + 1 + kTemporarySuffixLength ||
        !name.starts_with('.'))
        return false;
    name.remove_prefix(1);
    if (!name.starts_with(target_name))
        return false;
    name.remove_prefix(target_name.size());
    if (!name.starts_with('.'))
        return false;
    name.remove_prefix(1);
    return std::all_of(name.begin(), name.end(), [](char byte) {
        return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
               (byte >= 'a' && byte <= 'z');
    });
}

std::vector<fs::path> temporariesFor(const fs::path& target) {
    const std::string target_name = pathText(target.filename());
    std::vector<fs::path> found;
    std::error_code error;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the walk
    // with what was found so far.
    for (fs::directory_iterator entry(folderPathOf(target), error), end; !error && entry != end;
         entry.increment(error)) {
        // Kept apart from the loop's error, so one unreadable entry does not end the listing.
        std::error_code ignored;
        if (isTemporaryName(pathText(entry->path().filename()), target_name) &&
            entry->is_regular_file(ignored))
            found.push_back(entry->path());
    }
    return found;
}

void removeStaleTemporaries(const fs::path& target, std::chrono::seconds limit) {
    const fs::file_time_type cutoff = fs::file_time_type::clock::now() - limit;
    for (const fs::path& temporary : temporariesFor(target)) {
        std::error_code ignored;
        // A failed call returns the earliest possible time, which lies before the cutoff, so the
        // error must be tested as well; it is set before the right side of && reads it.
        if (fs::last_write_time(temporary, ignored) < cutoff && !ignored)
            fs::remove(temporary, ignored);
    }
}

// ---- Outcomes ----

DownloadOutcome failed(DownloadFailure failure, std::string reason) {
    DownloadOutcome outcome;
    outcome.reason = std::move(reason);
    outcome.failure = failure;
    return outcome;
}

fs::path folderPathOf(const fs::path& target) {
    const fs::path parent = target.parent_path();
    // A bare "feed.xml" has no parent path, and an empty path cannot be listed as a folder.
    return parent.empty() ? fs::path(".") : parent;
}

std::string folderOf(const fs::path& target) {
    return pathText(folderPathOf(target));
}

DownloadOutcome succeeded() {
    DownloadOutcome outcome;
    outcome.ok = true;
    return outcome;
}

DownloadOutcome notModified() {
    // An unchanged feed is a success too, so ok is set along with not_modified.
    DownloadOutcome outcome = succeeded();
    outcome.not_modified = true;
    return outcome;
}

DownloadOutcome httpStatus(long status) {
    return failed(DownloadFailure::HttpStatus, "HTTP status " + std::to_string(status));
}

DownloadOutcome bodyTooLarge(std::int64_t max_body_bytes) {
    return failed(DownloadFailure::TooLarge,
                  "the feed is larger than " + describeSize(max_body_bytes));
}

DownloadOutcome answerTooLarge() {
    return failed(DownloadFailure::TooLarge, "the server's answer is too large");
}

DownloadOutcome notAFeed(FeedVerdict verdict) {
    // Both texts share one failure kind; every verdict other than Incomplete gets the second.
    return failed(DownloadFailure::NotAFeed, verdict == FeedVerdict::Incomplete
                                                 ? "the feed is incomplete"
                                                 : "the server's answer is not a feed");
}

DownloadOutcome unknownEncoding(std::string_view encoding) {
    return failed(DownloadFailure::NotAFeed,
                  "the server's answer is in an encoding that cannot be read: " +
                      std::string(encoding));
}

DownloadOutcome lengthsDisagree() {
    return failed(DownloadFailure::NotAFeed, "the server's answer gives two different lengths");
}

DownloadOutcome cannotWrite(const fs::path& target, std::string_view system_text) {
    // The message names the folder, not the target file itself.
    return failed(DownloadFailure::CannotWrite,
                  "cannot write " + folderOf(target) + ": " + std::string(system_text));
}

DownloadOutcome noFolder() {
    return failed(DownloadFailure::CannotWrite, "there is no folder for the copy");
}

DownloadOutcome cannotReplace(const fs::path& copy, std::string_view system_text) {
    return failed(DownloadFailure::CannotReplace,
                  "the copy " + pathText(copy) +
                      " could not be replaced: " + std::string(system_text));
}

DownloadOutcome libraryNotLoaded(std::string_view library, std::string_view detail) {
    // Reported as a Network failure, the same kind curl's own setup errors get.
    return failed(DownloadFailure::Network, "the download library " + std::string(library) +
                                                " cannot be loaded: " + std::string(detail));
}

} // namespace platform::download_rules
