// The address module against the examples of RFC 3986 (resolution) and RFC 3492
// (Punycode), and the parser against the grammar's edges: what it splits, what it
// gives back unchanged and what it refuses.
#include "feed/uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace uri = mainwindow::uri;

// The base is not part of a row because a whole table shares one. The target is compared as text,
// so a row fixes the exact spelling of the result and not merely an equivalent address.
struct ResolutionCase {
    std::string reference;
    std::string target;
};

// Parses both texts, resolves and writes the result back as text. If either one is refused it
// returns a marker that equals no target in the tables, so the row fails as a plain mismatch and
// no empty optional is dereferenced.
std::string resolved(const std::string& base_text, const std::string& reference_text) {
    const std::optional<uri::Reference> base = uri::parse(base_text);
    const std::optional<uri::Reference> reference = uri::parse(reference_text);
    if (!base || !reference)
        return "(does not parse)";
    return uri::recompose(uri::resolve(*base, *reference));
}

// The expectation sits on one line for all rows, so only the trace tells which pair failed. A
// mismatch does not stop the loop, and the remaining rows still run.
void expectResolutions(const std::string& base, const std::vector<ResolutionCase>& cases) {
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE("\"" + c.reference + "\" against \"" + base + "\"");
        EXPECT_EQ(resolved(base, c.reference), c.target);
    }
}

// The base has directories, a last segment with a parameter, and a query, so a result shows what
// was kept: "g" drops "d;p?q", "?y" keeps "d;p" and replaces the query, "#s" keeps both.
constexpr const char* rfc_base = "http://a/b/c/d;p?q";

TEST(UriResolve, NormalExamplesOfTheRfc) {
    expectResolutions(rfc_base, {
                                    {"g:h", "g:h"},
                                    {"g", "http://a/b/c/g"},
                                    {"./g", "http://a/b/c/g"},
                                    {"g/", "http://a/b/c/g/"},
                                    {"/g", "http://a/g"},
                                    {"//g", "http://g"},
                                    {"?y", "http://a/b/c/d;p?y"},
                                    {"g?y", "http://a/b/c/g?y"},
                                    {"#s", "http://a/b/c/d;p?q#s"},
                                    {"g#s", "http://a/b/c/g#s"},
                                    {"g?y#s", "http://a/b/c/g?y#s"},
                                    {";x", "http://a/b/c/;x"},
                                    {"g;x", "http://a/b/c/g;x"},
                                    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
                                    {"", "http://a/b/c/d;p?q"},
                                    {".", "http://a/b/c/"},
                                    {"./", "http://a/b/c/"},
                                    {"..", "http://a/b/"},
                                    {"../", "http://a/b/"},
                                    {"../g", "http://a/b/g"},
                                    {"../..", "http://a/"},
                                    {"../../", "http://a/"},
                                    {"../../g", "http://a/g"},
                                });
}

// A ".." too many stops at the root: "/b/c/../../../g" has nothing left for the third one and
// gives "/g". Dots count only as whole segments, so "g." and "..g" stay, and only in the path, so
// "?y/../x" is untouched. "http:g" brings its own scheme and takes nothing from the base, even
// though the schemes are equal.
TEST(UriResolve, AbnormalExamplesOfTheRfc) {
    expectResolutions(rfc_base, {
                                    {"../../../g", "http://a/g"},
                                    {"../../../../g", "http://a/g"},
                                    {"/./g", "http://a/g"},
                                    {"/../g", "http://a/g"},
                                    {"g.", "http://a/b/c/g."},
                                    {".g", "http://a/b/c/.g"},
                                    {"g..", "http://a/b/c/g.."},
                                    {"..g", "http://a/b/c/..g"},
                                    {"./../g", "http://a/b/g"},
                                    {"./g/.", "http://a/b/c/g/"},
                                    {"g/./h", "http://a/b/c/g/h"},
                                    {"g/../h", "http://a/b/c/h"},
                                    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
                                    {"g;x=1/../y", "http://a/b/c/y"},
                                    {"g?y/./x", "http://a/b/c/g?y/./x"},
                                    {"g?y/../x", "http://a/b/c/g?y/../x"},
                                    {"g#s/./x", "http://a/b/c/g#s/./x"},
                                    {"g#s/../x", "http://a/b/c/g#s/../x"},
                                    {"http:g", "http:g"},
                                });
}

TEST(UriResolve, BasesWithoutPathOrWithFragment) {
    // An authority with an empty path merges as the root; the base's fragment never counts.
    expectResolutions("http://a", {{"g", "http://a/g"}, {"?y", "http://a?y"}, {"", "http://a"}});
    expectResolutions("http://a/b/c?q#f", {{"", "http://a/b/c?q"}, {"#g", "http://a/b/c?q#g"}});
    // The base's path has no "/", so merging replaces all of "x@y" with "z". A reference with only
    // a query keeps the path.
    expectResolutions("mailto:x@y", {{"z", "mailto:z"}, {"?subject=a", "mailto:x@y?subject=a"}});
    // An empty port and an empty query are parts of their own and are taken over.
    expectResolutions("http://a:/b?", {{"", "http://a:/b?"}, {"c", "http://a:/c"}});
}

// In the first example "." vanishes, the first ".." takes "c" and the second takes "b", which
// leaves "/a/g". Relative paths are handled too and gain no leading "/".
TEST(UriRemoveDotSegments, ExamplesOfTheRfc) {
    EXPECT_EQ(uri::removeDotSegments("/a/b/c/./../../g"), "/a/g");
    EXPECT_EQ(uri::removeDotSegments("mid/content=5/../6"), "mid/6");
    // Nothing lies above the root, so the ".." is dropped, but the path stays absolute and does
    // not become empty.
    EXPECT_EQ(uri::removeDotSegments("/.."), "/");
    EXPECT_EQ(uri::removeDotSegments("/a/.."), "/");
    EXPECT_EQ(uri::removeDotSegments("a/./b/"), "a/b/");
    EXPECT_EQ(uri::removeDotSegments(""), "");
}

TEST(UriParse, SplitsIntoTheFiveParts) {
    // The first "?" ends the path and the first "#" ends the query. The later "/" and "?" are
    // ordinary characters of the part they stand in.
    const std::optional<uri::Reference> full =
        uri::parse("HTTPS://user:pw@Example.COM:8443/a/b;c?x=1&y=/?#frag/?");
    // An assertion, not an expectation: the lines below dereference the optional, so the test has
    // to end here if it is empty.
    ASSERT_TRUE(full);
    // Parsing keeps the case of scheme and host as written. Ignoring case is left to
    // equalIgnoringCase.
    EXPECT_EQ(full->scheme, "HTTPS");
    ASSERT_TRUE(full->authority);
    EXPECT_EQ(full->authority->userinfo, "user:pw");
    EXPECT_EQ(full->authority->host, "Example.COM");
    EXPECT_EQ(full->authority->port, "8443");
    EXPECT_EQ(full->path, "/a/b;c");
    EXPECT_EQ(full->query, "x=1&y=/?");
    EXPECT_EQ(full->fragment, "frag/?");

    // The brackets separate the colons of the address from the one before the port, and they
    // remain part of the host.
    const std::optional<uri::Reference> literal = uri::parse("http://[2001:db8::7]:80");
    ASSERT_TRUE(literal && literal->authority);
    EXPECT_EQ(literal->authority->host, "[2001:db8::7]");
    EXPECT_EQ(literal->authority->port, "80");
    // The path is a plain string and not an optional, so a missing path is simply empty.
    EXPECT_EQ(literal->path, "");

    const std::optional<uri::Reference> relative = uri::parse("//host?");
    ASSERT_TRUE(relative && relative->authority);
    EXPECT_EQ(relative->scheme, std::nullopt);
    EXPECT_EQ(relative->authority->host, "host");
    EXPECT_EQ(relative->authority->userinfo, std::nullopt);
    EXPECT_EQ(relative->authority->port, std::nullopt);
    // A "?" with nothing after it gives a query that is present but empty, while the missing
    // fragment below is nullopt. Without that difference recompose could not tell whether to write
    // the "?" back.
    EXPECT_EQ(relative->query, "");
    EXPECT_EQ(relative->fragment, std::nullopt);

    // Only the first colon splits. Without "//" after it there is no authority, and the later
    // colons stay in the path.
    const std::optional<uri::Reference> rootless = uri::parse("urn:oasis:names:a");
    ASSERT_TRUE(rootless);
    EXPECT_EQ(rootless->scheme, "urn");
    EXPECT_EQ(rootless->authority, std::nullopt);
    EXPECT_EQ(rootless->path, "oasis:names:a");

    // Between "//" and the next "/" lies an authority with an empty host, which is not the same as
    // having no authority.
    const std::optional<uri::Reference> empty_host = uri::parse("file:///etc/hosts");
    ASSERT_TRUE(empty_host && empty_host->authority);
    EXPECT_EQ(empty_host->authority->host, "");
    EXPECT_EQ(empty_host->path, "/etc/hosts");
}

TEST(UriParse, RecomposesWhatItParsedUnchanged) {
    for (const char* text : {
             "",
             "g",
             "./a:b",
             "//[::1]",
             "http://a",
             "http://a:",
             "http://a?",
             "http://a#",
             "http://@a/",
             "http://u%20v@a:0/%7e//x?%2F#%23",
             "http://[v1f.a:b!]/",
             "http://[::ffff:192.0.2.1]/",
             "mailto:a@b.example?subject=%C3%A9",
             "http://1.2.3.999/",
             "a+b-c.d:e",
             "?q",
             "#f",
         }) {
        SCOPED_TRACE(text);
        const std::optional<uri::Reference> reference = uri::parse(text);
        // Ends the whole test at the first text that is refused, because the next line
        // dereferences the result.
        ASSERT_TRUE(reference);
        EXPECT_EQ(uri::recompose(*reference), text);
    }
}

// An address has eight groups. A dotted IPv4 tail counts as two and may only come last. One "::"
// may stand for one or more zero groups, so "1:2:3:4:5:6:7::" is complete with seven written
// groups.
TEST(UriParse, IPv6LiteralsByTheGrammar) {
    for (const char* good : {"::", "::1", "1::", "1:2:3:4:5:6:7:8", "1::8",
                             "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1:2:3:4:5:6:1.2.3.4",
                             "::1.2.3.4", "1:2:3:4:5::1.2.3.4", "ABCD:ef01::", "v1.x", "V1a.:"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(uri::parse(std::string("http://[") + good + "]/"));
    }
    // "1:2:3:4:5:6:7::8" already has eight groups, so "::" has nothing to stand for, and seven
    // groups with an IPv4 tail would make nine. A "v" form needs a hexadecimal version, a dot and
    // at least one character after it.
    for (const char* bad : {
             "",
             ":",
             ":::",
             "1:2:3:4:5:6:7",
             "1:2:3:4:5:6:7:8:9",
             "1:2:3:4:5:6:7::8",
             "1::2::3",
             ":1:2:3:4:5:6:7:8",
             "1:2:3:4:5:6:7:8:",
             "12345::",
             "g::",
             "1.2.3.4",
             "1.2.3.4::",
             "1:2:3:4:5:6:7:1.2.3.4",
             "::1.2.3.256",
             "::1.2.3",
             "::01.2.3.4",
             "fe80::1%25eth0",
             "v1",
             "v.x",
             "vg.x",
             "v1.",
             "v1.x/y",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(uri::parse(std::string("http://[") + bad + "]/"));
    }
}

// The rows break one rule each or nearly so: "%" needs two hexadecimal digits, a port holds digits
// only, brackets may only enclose a whole IP literal, and blanks, control characters and bytes
// beyond ASCII may not appear raw.
TEST(UriParse, RefusesWhatTheGrammarHasNoRoomFor) {
    for (const char* text : {
             "http://a/%G1",
             "http://a/%1G",
             "http://a/%",
             "http://a/%4",
             "http://a/?q=%",
             "http://a/#%zz",
             "http://%/",
             "http://u%@a/",
             "http://a:8o/",
             "http://a:-1/",
             "http://a:80:81/",
             "http://a:+80/",
             "http://[::1/",
             "http://[::1]x/",
             "http://[::1]]/",
             "http://a[b]/",
             "http://::1/",
             "http://a@b@c/",
             "http://a b/",
             "http://a/b c",
             "http://a/b\tc",
             "http://a/b\x01",
             "http://a/b\x7f",
             "http://a/\xc3\xa9",
             "http://a/<b>",
             "http://a/\"",
             "http://a/{}",
             "http://a/|",
             "http://a/\\",
             "http://a/^",
             "http://a/`",
             "http://a/#x#y",
             "1a:b",
             ":b",
             "a_b:c",
             "a:b:c#[",
             "//a/[",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(uri::parse(text));
    }
}

TEST(UriParse, ColonsInTheFirstSegmentMakeAScheme) {
    // With a valid scheme in front the rest is a rootless path; without one, a relative
    // reference may not have a ":" before its first "/".
    EXPECT_EQ(uri::parse("a:b")->scheme, "a");
    EXPECT_EQ(uri::parse("a:b")->path, "b");
    // The "/" comes before the colon, so the colon lies in the second segment and no scheme is
    // sought in front of it.
    EXPECT_EQ(uri::parse("a/b:c")->scheme, std::nullopt);
    EXPECT_EQ(uri::parse("a/b:c")->path, "a/b:c");
    EXPECT_EQ(uri::parse("?a:b")->query, "a:b");
    // A scheme must begin with a letter, so "-a" is none, and what remains is a relative reference
    // with a colon in its first segment.
    EXPECT_FALSE(uri::parse("-a:b"));
}

TEST(UriCompare, SchemesAndHostsIgnoreCaseOnly) {
    EXPECT_TRUE(uri::equalIgnoringCase("HtTp", "hTTp"));
    EXPECT_TRUE(uri::equalIgnoringCase("", ""));
    // Both orders are tried, since a comparison that ran only to the end of one argument would
    // pass one of them.
    EXPECT_FALSE(uri::equalIgnoringCase("http", "https"));
    EXPECT_FALSE(uri::equalIgnoringCase("https", "http"));
    EXPECT_FALSE(uri::equalIgnoringCase("a-b", "a_b"));
    // "@" and "`" sit beside the letters; only letters fold.
    EXPECT_FALSE(uri::equalIgnoringCase("@", "`"));
    // These are the UTF-8 bytes of "É" and "é". They differ in the same bit as ASCII upper and
    // lower case, yet must not fold.
    EXPECT_FALSE(uri::equalIgnoringCase("\xc3\x89", "\xc3\xa9"));
}

// The encoded text is bare Punycode, without the "xn--" that marks such a label in a host name.
struct PunycodeCase {
    const char* what;
    std::u32string label;
    std::string encoded;
};

// For "bücher" the ASCII letters come first as "bcher" and then "-". U+00FC at index 1 gives the
// delta (0xFC - 0x80) * 6 + 1 = 745, written as "kva". ASCII alone still gets the closing "-",
// while a label without any ASCII gets none.
TEST(UriPunycode, ExamplesOfTheRfc) {
    const std::vector<PunycodeCase> cases = {
        {"(A) Arabic (Egyptian)",
         U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639"
         U"\u0631\u0628\u064A\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        {"(B) Chinese (simplified)", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587",
         "ihqwcrb4cv8a8dqg056pqjye"},
        {"(D) Czech", U"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky",
         "Proprostnemluvesky-uyb24dma41a"},
        {"(J) Spanish", U"Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol",
         "PorqunopuedensimplementehablarenEspaol-fmd56a"},
        {"(L) Japanese, mixed with ASCII", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F",
         "3B-ww4c5e180e575a65lsy2b"},
        {"(O) Japanese, a digit at the end", U"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2",
         "2-u9tlzr9756bt3uc0v"},
        {"(P) Japanese", U"Maji\u3067Koi\u3059\u308B5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
        {"(S) only ASCII", U"-> $1.00 <-", "-> $1.00 <--"},
        {"a German host label", U"b\u00FCcher", "bcher-kva"},
        {"beyond the first plane", U"\U0001F600", "e28h"},
        {"empty", U"", ""},
    };
    for (const PunycodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(uri::punycode(c.label), c.encoded);
    }
}

TEST(UriPunycode, RefusesWhatItCannotEncode) {
    // Thousands of ASCII characters before one high code point make the first step of the
    // encoding exceed 32 bits.
    std::u32string overflowing(4000, U'a');
    // The delta is (0x10FFFF - 0x80) * 4001 = 4457045983, above the 32-bit limit of 4294967295.
    overflowing += U'\U0010FFFF';
    EXPECT_EQ(uri::punycode(overflowing), std::nullopt);
    // The same length with U+00FC needs only about 124 * 4001, so it is the overflow that is
    // refused and not the length.
    EXPECT_TRUE(uri::punycode(std::u32string(4000, U'a') + U'\u00FC'));
    EXPECT_EQ(uri::punycode(std::u32string(1, char32_t{0xD800})), std::nullopt);
    EXPECT_EQ(uri::punycode(std::u32string(1, char32_t{0x110000})), std::nullopt);
}

} // namespace
