// Where the Linux backend keeps each edition's copy: the XDG cache folder,
// by the XDG rules and with the system's bytes.
#include "platform/linux/linux_services.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;

/// Sets an environment variable (or unsets it, for nullopt) while it lives.
class Environment {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; string
    // literals do. The old value is copied before the change, because setenv may invalidate what
    // getenv returned.
    Environment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would put the old value back a second time, perhaps over a newer one.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* name_;
    // Empty optional when the variable was not set, which is restored by unsetting it and differs
    // from an empty string.
    std::optional<std::string> saved_;
};

TEST(XdgLocalStore, TheCopyLiesInTheEditionsOwnCacheFolder) {
    TemporaryFolder home;
    const std::string cache = (home.path() / "cache").string();
    // A lone 0xE9 byte at the end is not valid UTF-8, but a Linux file name may hold it.
    const std::string non_utf8 = (home.path() / "caf\xe9").string();
    struct Case {
        const char* name;
        std::optional<std::string> xdg_cache_home;
        fs::path folder;
    };
    // Unset, empty and relative all fall back to .cache under HOME, and so expect the same folder.
    const std::vector<Case> cases = {
        {"XDG_CACHE_HOME absolute", cache, fs::path(cache) / "Tavistel" / "wendryworks"},
        {"XDG_CACHE_HOME unset", std::nullopt,
         home.path() / ".cache" / "Tavistel" / "wendryworks"},
        {"XDG_CACHE_HOME empty", "", home.path() / ".cache" / "Tavistel" / "wendryworks"},
        {"XDG_CACHE_HOME relative is ignored", "relative/cache",
         home.path() / ".cache" / "Tavistel" / "wendryworks"},
        {"bytes that are not UTF-8 are kept", non_utf8,
         fs::path(non_utf8) / "Tavistel" / "wendryworks"},
    };
    // Set for the whole loop, so that the fallback cases land in the temporary folder and not in
    // the real home.
    Environment home_variable("HOME", home.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round; the store is made after it, under the case's value.
        Environment cache_variable("XDG_CACHE_HOME", c.xdg_cache_home);
        const platform::CopyLocation where =
            platform::makeXdgLocalStore("Tavistel", "wendryworks")->location();
        EXPECT_EQ(where.file, c.folder / "feed.xml");
        EXPECT_EQ(where.problem, "");
        // Asking for the location leaves the folder made but no file in it.
        EXPECT_TRUE(fs::is_directory(c.folder));
        EXPECT_FALSE(fs::exists(where.file));
    }
}

TEST(XdgLocalStore, EditionsNeverShareACopy) {
    TemporaryFolder cache;
    Environment cache_variable("XDG_CACHE_HOME", cache.path().string());
    // The first name is the same for both stores; the second alone has to keep the files apart.
    const fs::path ostrel = platform::makeXdgLocalStore("Tavistel", "ostrel")->location().file;
    const fs::path kelvane =
        platform::makeXdgLocalStore("Tavistel", "kelvanemoor")->location().file;
    EXPECT_NE(ostrel, kelvane);
}

TEST(XdgLocalStore, AFolderThatCannotBeMadeIsReportedWithTheSystemsReason) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only folder";
    TemporaryFolder home;
    const fs::path read_only = home.path() / "read-only";
    fs::create_directory(read_only);
    // The folder can be listed and entered, but nothing can be created in it.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    Environment cache_variable("XDG_CACHE_HOME", read_only.string());

    const platform::CopyLocation where =
        platform::makeXdgLocalStore("Tavistel", "wendryworks")->location();

    EXPECT_NE(where.problem.find(read_only.string()), std::string::npos) << where.problem;
    EXPECT_NE(where.problem.find("Permission denied"), std::string::npos) << where.problem;
    // Stays empty here, because no file stands in the way: the folder is there and refuses.
    EXPECT_EQ(where.blocked_by, fs::path());
    // The checks above are EXPECTs, which go on after a failure, so the rights are given back in
    // either case before the temporary folder goes.
    fs::permissions(read_only, fs::perms::owner_all);
}

// A file where a folder on the way to the copy should be is named, and no copy is
// found behind it: the system's "Not a directory" is no unreadable copy.
TEST(XdgLocalStore, AFileInTheWayOfTheFolderIsNamed) {
    TemporaryFolder home;
    const fs::path file = home.path() / "a-file";
    const fs::path cache = home.path() / "cache";
    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> xdg_cache_home;
        fs::path blocked_by;
    };
    // blocked_by is the file itself, not the folder wanted below it. In the second case that
    // folder would be .cache under a HOME that is a file.
    const std::vector<Case> cases = {
        {"XDG_CACHE_HOME names a file", home.path().string(), file.string(), file},
        {"HOME names a file", file.string(), std::nullopt, file},
        {"a file in the place of the edition's folder", home.path().string(), cache.string(),
         cache / "Tavistel" / "wendryworks"},
    };
    // The temporary stream closes at the end of the statement, so the file is there before any
    // store looks.
    std::ofstream(file) << "x";
    // Stops one level short: the last name is taken by a file in the next line.
    fs::create_directories(cache / "Tavistel");
    std::ofstream(cache / "Tavistel" / "wendryworks") << "x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment home_variable("HOME", c.home);
        Environment cache_variable("XDG_CACHE_HOME", c.xdg_cache_home);
        auto store = platform::makeXdgLocalStore("Tavistel", "wendryworks");

        const platform::CopyLocation where = store->location();

        EXPECT_NE(where.problem.find("cannot make the folder"), std::string::npos) << where.problem;
        EXPECT_EQ(where.blocked_by, c.blocked_by);
        EXPECT_EQ(store->read(where.file, 100).status, platform::CopyReadStatus::Missing);
    }
}

TEST(XdgLocalStore, TellsWhenTheCopyWasWritten) {
    TemporaryFolder folder;
    auto store = platform::makeXdgLocalStore("Tavistel", "tests");
    const fs::path file = folder.path() / "feed.xml";
    std::ofstream(file) << "<rss></rss>";
    // The odd nanoseconds show that the time comes back in full; one cut to whole seconds would
    // not compare equal.
    const auto written = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} +
                         std::chrono::hours{7} + std::chrono::nanoseconds{123456789};
    // Comes after the stream has closed, as a later write would set the time anew.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(written));

    EXPECT_EQ(store->writtenAt(file), written);
    // A missing file gives no time at all, not a zero one.
    EXPECT_EQ(store->writtenAt(folder.path() / "missing"), std::nullopt);
}

TEST(XdgLocalStore, ReadsOnlyARegularFileWithinTheLimit) {
    TemporaryFolder folder;
    auto store = platform::makeXdgLocalStore("Tavistel", "tests");
    const fs::path file = folder.path() / "feed.xml";
    const fs::path fifo = folder.path() / "fifo";
    // Must succeed, or the last check would meet a missing file instead of a FIFO.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The length is given because the text holds a zero byte: 5 + 1 + 6 = 12. Without it the
    // string would end after 5.
    std::ofstream(file, std::ios::binary) << std::string("<rss>\0</rss>", 12);

    // A limit equal to the size still lets the file through; 11, one less, does not.
    const platform::CopyRead read = store->read(file, 12);
    EXPECT_EQ(read.status, platform::CopyReadStatus::Read);
    EXPECT_EQ(read.bytes, std::string("<rss>\0</rss>", 12));

    EXPECT_EQ(store->read(file, 11).status, platform::CopyReadStatus::TooLarge);
    EXPECT_EQ(store->read(folder.path() / "missing", 100).status,
              platform::CopyReadStatus::Missing);
    EXPECT_EQ(store->read(folder.path(), 100).status, platform::CopyReadStatus::NotRegular);
    // Nobody writes into the FIFO: a blocking open would never return.
    EXPECT_EQ(store->read(fifo, 100).status, platform::CopyReadStatus::NotRegular);
}

} // namespace
