/*
 * Judges a feed download by its status, header lines and body, and prepares what makes the next
 * request conditional. FeedCheck and AnswerHead are fed piece by piece and keep their state in
 * members, so a body may be cut into chunks at any byte; their answers hold for what has been
 * added so far. The validators AnswerHead collects become text in formatValidators;
 * validatorsToSend reads such text from a small file beside the copy and drops it unless its stamp
 * fits that copy. The remaining functions find temporary files beside a target and word the
 * outcomes.
 */
#include "download/download_rules.h"

#include "platform/path_text.h"

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

namespace platform::download_rules {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// Longer names than this, of the root or of its attributes, and longer namespace values are
// no feed's: "xmlns:" and a prefix, or the Atom namespace, are far shorter.
constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_validator_bytes = 1024;
// Two values of at most 1024 bytes leave half of these 4096 bytes for the names and the "Copy"
// line, so a file made from sendable values fits.
constexpr std::size_t max_validators_file_bytes = 4 * max_validator_bytes;
constexpr std::size_t temporary_suffix_length = 6;

// The names are compared as written, case and prefix included: "RSS" is refused, and so is an RDF
// root under a prefix other than "rdf".
bool isRssRoot(std::string_view name) {
    return name == "rss" || name == "rdf:RDF" || name == "channel";
}

/// Ends a name in a start tag.
bool endsName(char byte) {
    // '=' cannot follow an element's name; it is here for attribute names. Callers for which it is
    // an error or has a meaning of its own test for it first.
    return isXmlSpace(byte) || byte == '>' || byte == '/' || byte == '=';
}

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because std::equal reads as many bytes of b as a has. The
    // casts keep bytes above 0x7F from reaching tolower as negative numbers, which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A value goes back to the server in a header line, so it must not be able to
// end that line or start another.
bool isSendable(std::string_view value) {
    return !value.empty() && value.size() <= max_validator_bytes &&
           std::none_of(value.begin(), value.end(), [](char byte) {
               const auto code = static_cast<unsigned char>(byte);
               // Carriage return and line feed fall below 0x20, and so does a tab. Bytes from 0x80
               // up pass, which needs the unsigned code: 0xE9 is 233 here, but would be -23 as a
               // signed char and be refused.
               return code < 0x20 || code == 0x7F;
           });
}

/// Splits "Name: value" into its parts; false for a line without a colon.
bool splitHeader(std::string_view line, std::string_view& name, std::string_view& value) {
    // The first colon splits the line, so later ones stay in the value: ETag: "a:b" gives the name
    // ETag and the value "a:b" with its quotes.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    name = trimXmlSpace(line.substr(0, colon));
    value = trimXmlSpace(line.substr(colon + 1));
    return true;
}

// Uses a larger unit only where it divides evenly, so the limit is never rounded: 5242880 gives "5
// MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
std::string describeSize(std::int64_t bytes) {
    constexpr std::int64_t kib = 1024;
    constexpr std::int64_t mib = kib * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

// ---- FeedCheck ----

void FeedCheck::add(std::string_view bytes) {
    // The head is read byte by byte until it is decided, perhaps over several calls; what is left
    // of this chunk then goes to readAfterRoot. After a rejection further bytes are ignored.
    std::size_t at = 0;
    while (at < bytes.size() && head_ != Head::Accepted && head_ != Head::Rejected)
        read(bytes[at++]);
    if (head_ == Head::Accepted)
        readAfterRoot(bytes.substr(at));
}

namespace {

// What may follow the root's close tag, as the states of a small automaton
// (one bit each): white space, and comments "<!--" ... "-->".
enum Trailer : unsigned {
    Between = 1u << 0,       // after the close tag or a comment: the body may end here
    Opened = 1u << 1,        // "<"
    Bang = 1u << 2,          // "<!"
    Dash = 1u << 3,          // "<!-"
    InComment = 1u << 4,     // inside a comment
    CommentDash = 1u << 5,   // inside, after one "-"
    CommentDashes = 1u << 6, // inside, after "--": a '>' ends it
};

// Takes a set of states and returns the set after one more byte; an empty set means that the body
// cannot end here. Several states can hold at once, because readAfterRoot adds Between at a close
// tag that may itself stand in a comment. In "</rss><!-- </rss> -->" the second tag adds Between
// beside InComment; the '-' drops Between, while the comment's own states go on to its end.
unsigned nextTrailer(unsigned states, char byte) {
    unsigned next = 0;
    if ((states & Between) && isXmlSpace(byte))
        next |= Between;
    if ((states & Between) && byte == '<')
        next |= Opened;
    if ((states & Opened) && byte == '!')
        next |= Bang;
    if ((states & Bang) && byte == '-')
        next |= Dash;
    if ((states & Dash) && byte == '-')
        next |= InComment;
    if (states & InComment)
        next |= byte == '-' ? CommentDash : InComment;
    if (states & CommentDash)
        next |= byte == '-' ? CommentDashes : InComment;
    // A third '-' keeps the state, so "--->" ends a comment too.
    if (states & CommentDashes)
        next |= byte == '>' ? Between : byte == '-' ? CommentDashes : InComment;
    return next;
}

} // namespace

// Looks for the root's close tag and follows what comes after it. Both positions are members, so a
// tag split between two chunks is still found. A close tag quoted inside the feed does no harm:
// the text after it empties trailer_, and the search goes on to the next one.
void FeedCheck::readAfterRoot(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Far from any close tag, only a '<' can start one.
        if (trailer_ == 0 && close_matched_ == 0) {
            at = bytes.find('<', at);
            if (at == std::string_view::npos)
                return;
        }
        const char byte = bytes[at++];
        // Worked out from the states before this byte, so that the '>' of a close tag can add
        // Between below without being taken for trailing text itself.
        unsigned next = nextTrailer(trailer_, byte);
        if (close_matched_ < close_tag_.size()) {
            if (byte == close_tag_[close_matched_])
                ++close_matched_;
            else
                close_matched_ = byte == '<' ? 1 : 0;
        } else if (byte == '>') {
            next |= Between;
            // close_tag_ has no '>', so white space may stand before it, as in "</rss >". Any
            // other byte shows a longer name, such as "</rssx>", and the match is given up.
            close_matched_ = 0;
        } else if (!isXmlSpace(byte)) {
            close_matched_ = byte == '<' ? 1 : 0;
        }
        trailer_ = next;
    }
}

// Moves the head on by one byte. Before the root it allows a byte order mark, white space,
// instructions, comments and a DOCTYPE; anything else rejects the body for good.
void FeedCheck::read(char byte) {
    switch (head_) {
    case Head::Start:
        if (byte == byte_order_mark[bom_matched_]) {
            if (++bom_matched_ == byte_order_mark.size())
                head_ = Head::Prolog;
            return;
        }
        // A byte order mark that breaks off after one or two bytes is no start of a feed. With
        // none matched, the byte belongs to the prolog and is read again there.
        if (bom_matched_ != 0) {
            head_ = Head::Rejected;
            return;
        }
        head_ = Head::Prolog;
        read(byte);
        return;
    case Head::Prolog:
        if (isXmlSpace(byte))
            return;
        head_ = byte == '<' ? Head::Markup : Head::Rejected;
        return;
    case Head::Markup:
        // Both buffers are shared by the kinds of markup, so they must be emptied at every '<'.
        // Otherwise the end of one comment could count toward the end of the next.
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
        if (isXmlSpace(byte) || byte == '>' || byte == '/') {
            head_ = Head::Rejected;
            return;
        }
        token_.push_back(byte);
        head_ = Head::Name;
        return;
    case Head::Instruction:
        // recent_ holds the byte before this one, so "<?>" does not close itself: the '?' that
        // opened the instruction was never put there.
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
        // token_ must stay a beginning of "--" or "DOCTYPE", which also bounds its length.
        // "<![CDATA[" is rejected at its '['.
        if (!comment.starts_with(token_) && !doctype.starts_with(token_))
            head_ = Head::Rejected;
        return;
    }
    case Head::Comment:
        // recent_ holds the last two bytes inside the comment, without the opening dashes, so
        // neither "<!-->" nor "<!--->" is taken for a whole comment.
        if (byte == '>' && recent_ == "--") {
            head_ = Head::Prolog;
            return;
        }
        recent_.push_back(byte);
        if (recent_.size() > 2)
            recent_.erase(0, recent_.size() - 2);
        return;
    case Head::Doctype:
        // A '>' inside quotes or the bracketed subset does not end the DOCTYPE. In <!DOCTYPE rss
        // [<!ENTITY x "a>b">]> the first is quoted, the second comes at depth 1, and the third,
        // after the ']', leads back to the prolog.
        if (quote_ != '\0') {
            if (byte == quote_)
                quote_ = '\0';
            return;
        }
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
        if (byte == '=') {
            head_ = Head::Rejected;
            return;
        }
        if (endsName(byte)) {
            // An RSS root is accepted at the end of its name; its attributes are not examined, and
            // readAfterRoot passes over them as it looks for the next '<'.
            if (isRssRoot(token_)) {
                acceptRoot(FeedFormat::Rss);
                return;
            }
            const std::size_t colon = token_.find(':');
            const std::string_view local = colon == std::string::npos
                                               ? std::string_view(token_)
                                               : std::string_view(token_).substr(colon + 1);
            // "atom:feed" has the local name "feed" and the prefix "atom". ":feed" has an empty
            // prefix and is refused, as it would otherwise pass for a root without one.
            if (local != "feed" || colon == 0) {
                head_ = Head::Rejected;
                return;
            }
            prefix_ = colon == std::string::npos ? std::string() : token_.substr(0, colon);
            head_ = Head::Attributes;
            // The byte that ended the name is handed on, since it may be the '>' that ends the
            // whole tag, as in "<feed>".
            readAttribute(byte);
            return;
        }
        token_.push_back(byte);
        if (token_.size() > max_name_bytes)
            head_ = Head::Rejected;
        return;
    case Head::Attributes:
    case Head::AttributeName:
    case Head::BeforeEquals:
    case Head::BeforeValue:
    case Head::AttributeValue:
        readAttribute(byte);
        return;
    case Head::Accepted:
    case Head::Rejected:
        return;
    }
}

// The start tag of an Atom root, read for the declaration of its namespace; its end decides.
void FeedCheck::readAttribute(char byte) {
    switch (head_) {
    case Head::Attributes:
        if (isXmlSpace(byte) || byte == '/')
            return;
        if (byte == '>') {
            // A declared namespace must be Atom's, though a root without a prefix may also declare
            // an empty one. With no declaration only the bare "<feed>" passes; "<a:feed>" is
            // rejected because nothing says what its prefix means.
            const bool atom = namespace_ ? *namespace_ == atom_namespace ||
                                               (prefix_.empty() && namespace_->empty())
                                         : prefix_.empty();
            if (atom)
                acceptRoot(FeedFormat::Atom);
            else
                head_ = Head::Rejected;
            return;
        }
        if (byte == '=' || byte == '"' || byte == '\'' || byte == '<') {
            head_ = Head::Rejected;
            return;
        }
        attribute_.assign(1, byte);
        head_ = Head::AttributeName;
        return;
    case Head::AttributeName:
        if (isXmlSpace(byte)) {
            head_ = Head::BeforeEquals;
            return;
        }
        if (byte == '=') {
            head_ = Head::BeforeValue;
            return;
        }
        if (endsName(byte) || byte == '"' || byte == '\'' || byte == '<' ||
            attribute_.size() == max_name_bytes) {
            head_ = Head::Rejected;
            return;
        }
        attribute_.push_back(byte);
        return;
    case Head::BeforeEquals:
        if (isXmlSpace(byte))
            return;
        head_ = byte == '=' ? Head::BeforeValue : Head::Rejected;
        return;
    case Head::BeforeValue:
        if (isXmlSpace(byte))
            return;
        if (byte != '"' && byte != '\'') {
            head_ = Head::Rejected;
            return;
        }
        quote_ = byte;
        value_.clear();
        head_ = Head::AttributeValue;
        return;
    case Head::AttributeValue:
        if (byte == '<') {
            head_ = Head::Rejected;
            return;
        }
        if (byte != quote_) {
            // One byte past the limit is enough to tell the value from every one compared.
            if (value_.size() <= max_name_bytes)
                value_.push_back(byte);
            return;
        }
        // Only the declaration for the root's own prefix counts: xmlns for "feed", xmlns:atom for
        // "atom:feed". Other attributes are read just to find where the tag ends.
        if (attribute_ == (prefix_.empty() ? "xmlns" : "xmlns:" + prefix_))
            namespace_ = value_;
        head_ = Head::Attributes;
        return;
    // read calls this only in the five attribute states, so a new state of the start tag needs a
    // case both there and here.
    case Head::Start:
    case Head::Prolog:
    case Head::Markup:
    case Head::Instruction:
    case Head::Bang:
    case Head::Comment:
    case Head::Doctype:
    case Head::Name:
    case Head::Accepted:
    case Head::Rejected:
        return;
    }
}

void FeedCheck::acceptRoot(FeedFormat format) {
    format_ = format;
    // token_ still holds the root's full name, so the close tag must repeat the prefix:
    // "</atom:feed" for "atom:feed". This has to be set before readAfterRoot sees a byte.
    close_tag_ = "</" + token_;
    head_ = Head::Accepted;
}

std::optional<FeedFormat> FeedCheck::format() const {
    if (head_ != Head::Accepted)
        return std::nullopt;
    return format_;
}

// Meant for the end of the body, as more bytes can change it. "<rss></rss> " is a Feed; with an
// 'x' or an unfinished comment behind it, no Between is left and it is Incomplete. "<feed/>" is
// Incomplete too, for want of a close tag.
FeedVerdict FeedCheck::verdict() const {
    if (head_ != Head::Accepted)
        return FeedVerdict::NotAFeed;
    return (trailer_ & Between) != 0 ? FeedVerdict::Feed : FeedVerdict::Incomplete;
}

// ---- AnswerHead ----

void AnswerHead::addLine(std::string_view line) {
    line = trimmedEnd(line);
    // A status line begins a new head, as after a redirect, so everything gathered from the one
    // before is dropped and cannot be taken for the final answer's.
    if (line.starts_with("HTTP/")) {
        *this = AnswerHead();
        return;
    }
    std::string_view name;
    std::string_view value;
    if (!splitHeader(line, name, value))
        return;
    if (equalsIgnoringCase(name, "ETag")) {
        // An unsendable value also clears one from an earlier line, so the last ETag line decides,
        // even when it leaves none.
        validators_.etag = isSendable(value) ? std::string(value) : std::string();
        return;
    }
    if (equalsIgnoringCase(name, "Last-Modified")) {
        validators_.last_modified = isSendable(value) ? std::string(value) : std::string();
        return;
    }
    if (equalsIgnoringCase(name, "Content-Encoding")) {
        // Any value counts, even "identity", and a later empty header does not take it back.
        encoded_ = encoded_ || !value.empty();
        return;
    }
    if (!equalsIgnoringCase(name, "Content-Length"))
        return;
    // "Content-Length: 10, 10" repeats one value; "10, 12" or a second header
    // with 12 does not.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // Lengths are compared as text, so "10" and "010" disagree although they are the same
        // number. length_ outlives the call, which is how a second header is checked against the
        // first.
        const std::string_view one = trimXmlSpace(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        if (length_.empty())
            length_ = one;
        else if (length_ != one)
            lengths_disagree_ = true;
    }
}

std::optional<std::int64_t> AnswerHead::announcedLength() const {
    // At most 18 digits: no overflow, and far beyond any body that a limit lets through.
    if (lengths_disagree_ || length_.empty() || length_.size() > 18 ||
        !std::all_of(length_.begin(), length_.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Signs, blanks and other non-digits were refused above, so stoll has nothing to throw on.
    return std::stoll(length_);
}

StatusVerdict judgeStatus(long status, bool conditional) {
    if (status == 200)
        return StatusVerdict::Body;
    // A 304 sends no body and only confirms a copy the request asked about; in answer to an
    // unconditional request it is a failure.
    if (status == 304 && conditional)
        return StatusVerdict::NotModified;
    return StatusVerdict::Failure;
}

// ---- Validators ----

namespace {

/// The bytes of the regular file at `path` when it holds at most `limit`; none
/// when it is anything else, larger, or cannot be read (a bad sector, say).
/// Opening it never waits: on a POSIX system a FIFO in its place would keep an
/// ordinary open waiting for a writer.
std::optional<std::string> smallRegularFile(const fs::path& path, std::size_t limit) {
    // The extra byte tells a file at the limit from a larger one without asking for its size: with
    // a limit of 4096, a longer file fills all 4097 bytes and is refused below. An empty file
    // gives an empty string, not nullopt.
    std::string bytes(limit + 1, '\0');
    std::size_t size = 0;
#ifdef _WIN32
    std::error_code error;
    if (!fs::is_regular_file(path, error) || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    // read() turns a read error into badbit, where the stream's iterators would throw.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets eofbit and failbit, which is the usual case here, so
    // only badbit counts as an error.
    if (!in.is_open() || in.bad())
        return std::nullopt;
    size = static_cast<std::size_t>(in.gcount());
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    // The type is asked of the open descriptor, not of the path, so it is that of the very file
    // read, even if the path is replaced meanwhile.
    bool read_whole = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    while (read_whole && size < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Zero is the end of the file and the bytes so far are whole; a negative result other
            // than an interruption discards them.
            read_whole = got == 0;
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (!read_whole)
        return std::nullopt;
#endif
    if (size > limit)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// The stamp is compared as this text, so its form must stay the same for writing and reading. The
// spaces keep neighbouring numbers apart: 1 and 23 must not look like 12 and 3.
std::string copyValue(const CopyStamp& stamp) {
    return std::to_string(stamp.volume) + " " + std::to_string(stamp.file) + " " +
           std::to_string(stamp.size) + " " + std::to_string(stamp.modified);
}

} // namespace

fs::path validatorsFileFor(const fs::path& copy) {
    // The ending is appended and does not replace the extension: "feed.xml" gets
    // "feed.xml.validators".
    fs::path file = copy;
    file += ".validators";
    return file;
}

// Writes the lines parseValidators reads. The values must hold no line break, which isSendable
// ensures for those taken by AnswerHead. An empty value gets no line.
std::string formatValidators(const CopyStamp& stamp, const Validators& validators) {
    std::string text = "Copy: " + copyValue(stamp) + "\n";
    if (!validators.etag.empty())
        text += "ETag: " + validators.etag + "\n";
    if (!validators.last_modified.empty())
        text += "Last-Modified: " + validators.last_modified + "\n";
    return text;
}

// The values are checked again with isSendable, because the file may have been changed since it
// was written. Names must match in case, as formatValidators writes them. The stamp is judged at
// the end, so the order of the lines does not matter; without a matching "Copy" line nothing is
// returned, since the server could otherwise answer 304 for a feed the copy does not hold.
Validators parseValidators(std::string_view text, const CopyStamp& stamp) {
    const std::string expected_copy = copyValue(stamp);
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
    return for_this_copy ? found : Validators();
}

// With no stamp, or no readable file of a fitting size, the result is empty; conditionalHeaders
// then gives no lines and the request asks for the whole feed.
Validators validatorsToSend(const fs::path& copy, const std::optional<CopyStamp>& stamp) {
    if (!stamp)
        return {};
    const fs::path file = validatorsFileFor(copy);
    const std::optional<std::string> text = smallRegularFile(file, max_validators_file_bytes);
    if (!text)
        return {};
    return parseValidators(*text, *stamp);
}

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
    // For "feed.xml" a name must have 1 + 8 + 1 + 6 = 16 bytes, as ".feed.xml.a1B2c3" has. With
    // the length settled first, exactly the six suffix bytes remain after the prefixes are taken
    // off.
    if (name.size() != 1 + target_name.size() + 1 + temporary_suffix_length ||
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
    // A folder that is missing or cannot be read ends the loop without throwing, and what was
    // found until then is returned.
    for (fs::directory_iterator entry(folderPathOf(target), error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (isTemporaryName(pathText(entry->path().filename()), target_name) &&
            entry->is_regular_file(ignored))
            found.push_back(entry->path());
    }
    return found;
}

void removeStaleTemporaries(const fs::path& target, std::chrono::seconds limit) {
    // The age limit spares a young temporary, which another running copy of the program may still
    // be writing.
    const fs::file_time_type cutoff = fs::file_time_type::clock::now() - limit;
    for (const fs::path& temporary : temporariesFor(target)) {
        std::error_code ignored;
        // On an error last_write_time returns the earliest time there is, which would pass as
        // stale; so the error is tested after the call, on the right of the &&. A failed removal
        // is passed over.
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
    // A bare "feed.xml" has an empty parent path, which cannot be opened as a folder; "." stands
    // for the same place.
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
    // Built on succeeded(), so ok is set here as well, and not_modified is what tells the two
    // apart.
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

// For the verdicts other than Feed. Both give the same failure kind and differ only in the reason,
// so a body cut short can be told from a wrong page by its text alone.
DownloadOutcome notAFeed(FeedVerdict verdict) {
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

// Names the folder, not the target itself, whereas cannotReplace names the copy.
DownloadOutcome cannotWrite(const fs::path& target, std::string_view system_text) {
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

} // namespace platform::download_rules
