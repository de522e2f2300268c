/*
 * Reads the title and first entries of an Atom feed in one forward pass over the raw text, without
 * building a tree. Each start tag pushes state for its element (role, namespace bindings,
 * xml:base) and each end tag pops it, so nesting costs no recursion. Text constructs are kept as
 * views into the feed text and decoded at the end, when the Presentation is put together; links
 * are resolved at once, while the bases in scope are still known. The feed text must therefore
 * outlive the reader.
 */
#include "feed/atom.h"

#include "feed/display_text.h"
#include "feed/uri.h"
#include "download/download_rules.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace feed {

namespace {

using platform::download_rules::atom_namespace;
using platform::download_rules::isXmlSpace;
using platform::download_rules::trimXmlSpace;

// The long spelling of the relation; takeLink accepts it in `rel` just like the bare word
// "alternate".
constexpr std::string_view iana_alternate = "http://www.iana.org/assignments/relation/alternate";

// Both views point into the feed text, entities still undecoded. They stay valid when attributes_
// is cleared for the next tag.
struct Attribute {
    std::string_view name;
    std::string_view value; ///< raw, between its quotes
};

/// The raw content of a text construct and how to read it; `shown` is false for content
/// that is not in the document or cannot be shown as text.
struct Construct {
    // Set once an element of this kind has been taken, even an empty or unshowable one, so that a
    // later sibling of the same name cannot replace it.
    bool found = false;
    bool shown = true;
    ConstructType type = ConstructType::Text;
    std::string_view raw;
};

struct Entry {
    Construct title;
    Construct summary;
    Construct content;
    // No value until a link qualifies: a link passed over by takeLink leaves the place open for
    // the next one.
    std::optional<std::string> link;
};

/// What an element is to the reading. Only the root, its children and their children have
/// one; everything deeper is Other.
enum class Role { Other, Root, FeedTitle, Entry, EntryTitle, EntrySummary, EntryContent };

/// How a text construct of this `type` attribute is read; content may also name a media type.
Construct constructOf(std::optional<std::string_view> type_attribute) {
    Construct construct;
    construct.found = true;
    if (!type_attribute)
        return construct;
    // For example "text/plain" is read as text and "image/svg+xml" like xhtml, while "image/png"
    // sets `shown` to false but leaves `found` true, so the entry's content counts as met and
    // gives an empty text.
    const std::string_view type = trimXmlSpace(*type_attribute);
    if (type == "text" || type.starts_with("text/"))
        construct.type = ConstructType::Text;
    else if (type == "html")
        construct.type = ConstructType::Html;
    else if (type == "xhtml" || type.ends_with("+xml") || type.ends_with("/xml"))
        construct.type = ConstructType::Xhtml;
    else
        construct.shown = false;
    return construct;
}

// Good for one read(): depth, roles and results start out empty and are not reset afterwards.
class AtomReader {
public:
    AtomReader(std::string_view text, std::size_t slots, std::string_view encoding,
               const platform::TextDecoder& decoder, std::string_view feed_address)
        : text_(text), slots_(slots), encoding_(encoding), decoder_(decoder),
          feed_address_(feed_address) {}

    // Jumps from one '<' to the next; character data between them is skipped here, since the
    // constructs are cut out of the text later by index. An index of npos from markupAt fails the
    // loop's bound and ends the reading, and what was found until then is still presented.
    Presentation read() {
        std::size_t at = 0;
        while (!done() && at < text_.size()) {
            at = text_.find('<', at);
            if (at == std::string_view::npos)
                break;
            at = markupAt(at);
        }
        return presentation();
    }

private:
    bool done() const {
        // An entry is added at its start tag, so the size alone would stop the reading before the
        // last entry's children are read; the count of ended entries closes that gap. With 2 slots
        // the reading goes on until the second entry's end. A feed without a title is read to its
        // end.
        return heading_.found && entries_.size() == slots_ && completed_entries_ == slots_;
    }

    /// Reads the markup that starts at `lt` and returns the index after it; npos when it does
    /// not end before the text does.
    std::size_t markupAt(std::size_t lt) {
        const std::string_view rest = text_.substr(lt);
        // Comments and CDATA sections are tested before the plain "<!" they also begin with. They
        // are skipped whole, so that a "<title>" written inside one opens no element.
        if (rest.starts_with("<!--"))
            return after(lt + 4, "-->");
        if (rest.starts_with("<![CDATA["))
            return after(lt + 9, "]]>");
        if (rest.starts_with("<?"))
            return after(lt + 2, "?>");
        if (rest.starts_with("<!"))
            return afterDeclaration(lt + 2);
        if (rest.starts_with("</")) {
            // The '>' is looked for before the element is ended, so an end tag cut off by the end
            // of the text changes nothing. The content ends at `lt`, ahead of the end tag itself.
            const std::size_t gt = text_.find('>', lt + 2);
            if (gt == std::string_view::npos)
                return gt;
            endElement(lt);
            return gt + 1;
        }
        return startTag(lt);
    }

    // The callers pass an index past the opening mark, so its characters cannot serve as the
    // closing one: the dashes of "<!-->" do not end that comment.
    std::size_t after(std::size_t from, std::string_view end) const {
        const std::size_t found = text_.find(end, from);
        return found == std::string_view::npos ? found : found + end.size();
    }

    /// A doctype or other declaration: its '>' is the first outside quotes and brackets.
    std::size_t afterDeclaration(std::size_t from) const {
        char quote = '\0';
        int brackets = 0;
        // In <!DOCTYPE feed [<!ENTITY a "x>y">]> the first '>' is inside quotes and the second
        // inside the brackets; the third, with the count back at 0, ends the declaration.
        for (std::size_t at = from; at < text_.size(); ++at) {
            const char c = text_[at];
            if (quote != '\0') {
                if (c == quote)
                    quote = '\0';
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']' && brackets > 0) {
                --brackets;
            } else if (c == '>' && brackets == 0) {
                return at + 1;
            }
        }
        return std::string_view::npos;
    }

    /// Reads the start tag at `lt` into name_ and attributes_; returns the index after it. A
    /// tag that breaks the grammar ends at its next '>', with the attributes read until then.
    std::size_t startTag(std::size_t lt) {
        attributes_.clear();
        std::size_t at = lt + 1;
        // Stopping at '/', '=' and '>' as well as at space lets "<link/>" and "href='x'" split
        // without any space between their parts.
        const auto nameEnd = [&](std::size_t from) {
            while (from < text_.size() && !isXmlSpace(text_[from]) && text_[from] != '>' &&
                   text_[from] != '/' && text_[from] != '=')
                ++from;
            return from;
        };
        const auto skipSpace = [&] {
            while (at < text_.size() && isXmlSpace(text_[at]))
                ++at;
        };
        const std::size_t name_end = nameEnd(at);
        const std::string_view name = text_.substr(at, name_end - at);
        // "<" and no name is text, as in "a < b".
        if (name.empty())
            return lt + 1;
        at = name_end;
        bool empty = false;
        for (;;) {
            skipSpace();
            if (at >= text_.size())
                return std::string_view::npos;
            if (text_[at] == '>')
                break;
            if (text_.substr(at).starts_with("/>")) {
                empty = true;
                // Steps onto the '>', so that `at + 1` is the index after the tag on both ways out
                // of the loop.
                ++at;
                break;
            }
            const std::size_t attribute_end = nameEnd(at);
            const std::string_view attribute = text_.substr(at, attribute_end - at);
            at = attribute_end;
            skipSpace();
            // An attribute without '=' or without a name breaks the grammar. The element is still
            // opened with what was read so far, which keeps the depth in step with its end tag.
            if (at >= text_.size() || text_[at] != '=' || attribute.empty()) {
                at = text_.find('>', at);
                if (at == std::string_view::npos)
                    return at;
                break;
            }
            ++at;
            skipSpace();
            if (at >= text_.size() || (text_[at] != '"' && text_[at] != '\'')) {
                at = text_.find('>', at);
                if (at == std::string_view::npos)
                    return at;
                break;
            }
            // The search is for the same quote that opened the value, so a '>' or the other quote
            // inside it is plain text. A value that is not closed ends the whole reading.
            const std::size_t close = text_.find(text_[at], at + 1);
            if (close == std::string_view::npos)
                return close;
            attributes_.push_back({attribute, text_.substr(at + 1, close - at - 1)});
            at = close + 1;
        }
        startElement(name, at + 1, empty);
        return at + 1;
    }

    // Matches the name as written, prefix included, and gives the first when a name is repeated.
    // No value means absent, which is different from an empty value.
    std::optional<std::string_view> attribute(std::string_view name) const {
        for (const Attribute& attribute : attributes_) {
            if (attribute.name == name)
                return attribute.value;
        }
        return std::nullopt;
    }

    /// The namespace a prefix stands for where the current element is; none when unbound.
    std::optional<std::string_view> namespaceOf(std::string_view prefix) const {
        if (prefix == "xml")
            return "http://www.w3.org/XML/1998/namespace";
        const auto bound = bindings_.find(prefix);
        // A list can be empty after its last declaration went out of scope, which counts as
        // unbound. An unbound default prefix means no namespace, "", while any other unbound
        // prefix has no answer and so matches nothing in isAtom.
        if (bound == bindings_.end() || bound->second.empty())
            return prefix.empty() ? std::optional<std::string_view>("") : std::nullopt;
        return bound->second.back();
    }

    /// Whether an element named `name` here is an Atom element of that local name.
    bool isAtom(std::string_view name, std::string_view local) const {
        const std::size_t colon = name.find(':');
        const std::string_view prefix =
            colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        // The cheap comparison of local names goes first; the namespace is looked up just for
        // names that match.
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != local)
            return false;
        const std::optional<std::string_view> space = namespaceOf(prefix);
        // The root's own namespace counts too: with a root in no namespace both sides are "", and
        // its plain `title` and `entry` children match.
        return space && (*space == atom_namespace || *space == root_namespace_);
    }

    // `content` is the index just after the start tag. Declarations are taken in before the name
    // is judged, because they already apply to the element that carries them.
    void startElement(std::string_view name, std::size_t content, bool empty) {
        const std::size_t depth = depth_;
        for (const Attribute& attribute : attributes_) {
            if (attribute.name == "xmlns" || attribute.name.starts_with("xmlns:")) {
                // Cuts off six characters, or the whole name if it is shorter: "xmlns:a" gives
                // "a", and "xmlns", with five, gives "" for the default namespace.
                const std::string_view prefix = attribute.name.substr(std::min<std::size_t>(
                    attribute.name.size(), std::string_view("xmlns:").size()));
                bindings_[prefix].push_back(attribute.value);
                declared_.emplace_back(depth, prefix);
            } else if (attribute.name == "xml:base") {
                bases_.emplace_back(depth, attribute.value);
            }
        }

        Role role = Role::Other;
        if (depth == 0) {
            role = Role::Root;
            const std::size_t colon = name.find(':');
            // Runs after the root's own declarations were bound. A root whose prefix is bound to
            // nothing falls back to the Atom namespace.
            root_namespace_ = namespaceOf(colon == std::string_view::npos ? std::string_view()
                                                                          : name.substr(0, colon))
                                  .value_or(atom_namespace);
        } else if (depth == 1 && roles_[0] == Role::Root) {
            // Roles hang on the parent's role as well as the depth, so a title inside an entry's
            // `source`, at depth 3, is not taken for the entry's own.
            if (!heading_.found && isAtom(name, "title")) {
                role = Role::FeedTitle;
            } else if (entries_.size() < slots_ && isAtom(name, "entry")) {
                role = Role::Entry;
                entries_.emplace_back();
            }
        } else if (depth == 2 && roles_[1] == Role::Entry) {
            Entry& entry = entries_.back();
            if (!entry.title.found && isAtom(name, "title"))
                role = Role::EntryTitle;
            else if (!entry.summary.found && isAtom(name, "summary"))
                role = Role::EntrySummary;
            else if (!entry.content.found && isAtom(name, "content"))
                role = Role::EntryContent;
            else if (!entry.link && isAtom(name, "link"))
                takeLink(entry);
        }
        if (role == Role::FeedTitle || role == Role::EntryTitle || role == Role::EntrySummary ||
            role == Role::EntryContent) {
            // One pending construct is enough: elements inside an open construct get the role
            // Other, so they overwrite neither pending_ nor content_begin_.
            pending_ = constructOf(attribute("type"));
            // With `src` the content lies elsewhere; it still counts as found.
            if (role == Role::EntryContent && attribute("src"))
                pending_.shown = false;
            content_begin_ = content;
        }

        // Deeper elements leave no role behind and are just counted, so that their end tags pair
        // up.
        if (depth < roles_.size())
            roles_[depth] = role;
        ++depth_;
        // An empty element gets no end tag, so it is ended here with content of length zero. This
        // must follow the increment of depth_, which endElement takes back.
        if (empty)
            endElement(content);
    }

    /// Ends the innermost open element, whose content ends at `lt`.
    void endElement(std::size_t lt) {
        // A stray end tag with nothing open is ignored; going on would wrap the unsigned depth
        // below zero.
        if (depth_ == 0)
            return;
        // The depth after the decrement equals the one startElement recorded for this element,
        // which is what the role and the two stacks are looked up by.
        const std::size_t depth = --depth_;
        if (depth < roles_.size()) {
            const Role role = roles_[depth];
            // Cleared so that the next element at this depth does not inherit the role.
            roles_[depth] = Role::Other;
            Construct construct = pending_;
            construct.raw = text_.substr(content_begin_, lt - content_begin_);
            switch (role) {
            case Role::FeedTitle:
                heading_ = construct;
                break;
            case Role::EntryTitle:
                entries_.back().title = construct;
                break;
            case Role::EntrySummary:
                entries_.back().summary = construct;
                break;
            case Role::EntryContent:
                entries_.back().content = construct;
                break;
            case Role::Entry:
                ++completed_entries_;
                break;
            case Role::Root:
            case Role::Other:
                break;
            }
        }
        // An element can declare several prefixes, so its bindings are popped until one of an
        // outer element is on top. Each pop uncovers the outer binding of the same prefix.
        while (!declared_.empty() && declared_.back().first == depth) {
            bindings_[declared_.back().second].pop_back();
            declared_.pop_back();
        }
        while (!bases_.empty() && bases_.back().first == depth)
            bases_.pop_back();
    }

    /// Takes the link of the element just read, when it is the alternate one with an address.
    void takeLink(Entry& entry) {
        // Works on attributes_, so it has to run before the next start tag is read. Without
        // `href`, or with another relation such as "self", the entry's link stays unset.
        const std::optional<std::string_view> rel = attribute("rel");
        const std::optional<std::string_view> href = attribute("href");
        if (!href ||
            (rel && trimXmlSpace(*rel) != "alternate" && trimXmlSpace(*rel) != iana_alternate))
            return;
        std::optional<mainwindow::uri::Reference> base;
        if (!feed_address_.empty())
            base = mainwindow::uri::parse(feed_address_);
        // A base needs a scheme; a relative feed address cannot make anything absolute and is
        // dropped.
        if (base && !base->scheme)
            base.reset();
        // Goes from the outermost xml:base inwards, each step resolved against the result so far.
        // With the feed at /news/feed.xml, a base "items/" and an `href` of "a.html" give
        // /news/items/a.html.
        for (const auto& [depth, raw] : bases_) {
            const std::optional<mainwindow::uri::Reference> step =
                mainwindow::uri::parse(linkText(raw, encoding_, decoder_));
            if (!step)
                continue;
            // While there is no base, a relative step is passed over and the first absolute one
            // becomes the base.
            if (base)
                base = mainwindow::uri::resolve(*base, *step);
            else if (step->scheme)
                base = mainwindow::uri::resolve(*step, *step);
        }
        std::string address = linkText(*href, encoding_, decoder_);
        const std::optional<mainwindow::uri::Reference> reference = mainwindow::uri::parse(address);
        // Otherwise the decoded `href` is kept unresolved.
        if (base && reference)
            address = mainwindow::uri::recompose(mainwindow::uri::resolve(*base, *reference));
        entry.link = std::move(address);
    }

    // Decoding is put off to this point, so it is done just for constructs that are presented.
    std::string shown(const Construct& construct, Lines lines) const {
        if (!construct.found || !construct.shown)
            return {};
        return constructText(construct.raw, construct.type, lines, encoding_, decoder_);
    }

    Presentation presentation() const {
        // Each list gets its full `slots` items at once, so slots beyond the entries found stay
        // empty strings.
        Presentation shown_feed{shown(heading_, Lines::One), std::vector<std::string>(slots_),
                                std::vector<std::string>(slots_), std::vector<std::string>(slots_)};
        for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
            const Entry& entry = entries_[slot];
            shown_feed.titles[slot] = shown(entry.title, Lines::One);
            shown_feed.links[slot] = entry.link.value_or(std::string());
            // A summary that was found wins even when it is empty; the content stands in just when
            // the entry has none. An entry cut off by the end of the text shows the children that
            // had ended.
            shown_feed.descriptions[slot] =
                shown(entry.summary.found ? entry.summary : entry.content, Lines::Breaks);
        }
        return shown_feed;
    }

    const std::string_view text_;
    const std::size_t slots_;
    const std::string_view encoding_;
    const platform::TextDecoder& decoder_;
    const std::string_view feed_address_;

    std::vector<Attribute> attributes_; ///< of the start tag just read
    std::size_t depth_ = 0;             ///< elements open
    std::array<Role, 3> roles_{};       ///< of the open elements at depths 0 to 2
    /// The namespaces bound to each prefix ("" for the default), innermost last, and which
    /// element (by depth) declared each binding, so that its end can undo them.
    std::unordered_map<std::string_view, std::vector<std::string_view>> bindings_;
    // Kept as a stack in order of declaration, so the innermost element's bindings are at the
    // back.
    std::vector<std::pair<std::size_t, std::string_view>> declared_;
    std::vector<std::pair<std::size_t, std::string_view>> bases_; ///< xml:base in scope, by depth
    std::string_view root_namespace_;
    Construct pending_;             ///< the construct being read
    std::size_t content_begin_ = 0; ///< where its content starts
    Construct heading_;
    std::vector<Entry> entries_;
    // Entries whose end was reached; at most entries_.size(), and lower while one is open.
    std::size_t completed_entries_ = 0;
};

} // namespace

// The reader holds views of the arguments and a reference to `decoder`, so it exists for this one
// call.
Presentation readAtom(std::string_view feed_text, std::size_t slots, std::string_view encoding,
                      const platform::TextDecoder& decoder, std::string_view feed_address) {
    return AtomReader(feed_text, slots, encoding, decoder, feed_address).read();
}

} // namespace feed
