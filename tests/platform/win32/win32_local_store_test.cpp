// The local copy under the local application-data folder, and its careful
// read: only a regular file within the limit is read.
#include "platform/win32/win32_services.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::CopyReadStatus;
using namespace std::string_literals;

// Gets the folder straight from the shell, so the tests have something to compare the store's own
// answer with. The shell allocates the string and leaves it to the caller, so it is copied into
// the path before CoTaskMemFree releases it.
fs::path localAppData() {
    wchar_t* folder = nullptr;
    SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    fs::path path(folder);
    CoTaskMemFree(folder);
    return path;
}

TEST(LocalAppDataStore, KeepsTheCopyInTheEditionsFolderAndMakesIt) {
    const fs::path folder = localAppData() / "Tavistel" / "store-test-edition";
    // Clears what an earlier run may have left; otherwise is_directory below could pass without
    // the store having made the folder.
    fs::remove_all(folder);
    const auto store = platform::makeLocalAppDataStore("Tavistel", "store-test-edition");
    const platform::CopyLocation location = store->location();
    EXPECT_EQ(location.problem, "");
    EXPECT_EQ(location.file, folder / "feed.xml");
    EXPECT_TRUE(fs::is_directory(folder));
    fs::remove_all(folder);
}

// The user's setting of the folder, replaced for one test and put back after it.
class LocalAppDataSetting {
public:
    // Saves the present type and bytes before writing the test's value, which is stored as
    // REG_EXPAND_SZ so that a %NAME% in it is expanded by whoever reads the setting.
    explicit LocalAppDataSetting(const std::wstring& value) {
        RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                        nullptr);
        DWORD size = 0;
        // The first query passes no buffer and yields only the type and the size in bytes; the
        // second fills a buffer of that size. If the value does not exist, old_ stays empty, which
        // the destructor takes as "there was none".
        if (RegQueryValueExW(key_, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            old_.resize(size);
            RegQueryValueExW(key_, name, nullptr, &type_, old_.data(), &size);
        }
        set(REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    // Puts the user's value back with its original type and bytes, or deletes the test's value
    // when none was there before.
    ~LocalAppDataSetting() {
        if (old_.empty())
            RegDeleteValueW(key_, name);
        else
            set(type_, old_.data(), static_cast<DWORD>(old_.size()));
        RegCloseKey(key_);
    }
    // A copy would restore the setting and close the same key twice.
    LocalAppDataSetting(const LocalAppDataSetting&) = delete;
    LocalAppDataSetting& operator=(const LocalAppDataSetting&) = delete;

private:
    static constexpr const wchar_t* key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* name = L"Local AppData";
    // The size is in bytes and, for a string, counts the terminating null, hence (size + 1) *
    // sizeof(wchar_t) in the constructor. The destructor passes the saved bytes through unchanged.
    void set(DWORD type, const BYTE* data, DWORD size) {
        RegSetValueExW(key_, name, 0, type, data, size);
    }
    HKEY key_ = nullptr;
    DWORD type_ = REG_EXPAND_SZ;
    std::vector<BYTE> old_;
};

// Without a usable folder there is no place for the copy at all: the location
// is empty (so that nothing is downloaded into the working folder) and the
// problem names the folder and why.
TEST(LocalAppDataStore, AFolderThatTheSystemCannotGiveLeavesNoPlaceAndSaysWhy) {
    // The first setting is a plain path on a drive that should not exist, the second one needs a
    // variable that should be unset. The second pattern is looser and lets further words stand
    // before "Local AppData folder".
    const struct {
        const wchar_t* setting;
        const char* problem;
    } cases[] = {
        {L"Q:\\no drive\\AppData\\Local",
         "^Windows gives no Local AppData folder \\(%LOCALAPPDATA%\\): "},
        {L"%RSS_TEST_UNSET%\\AppData\\Local",
         "^Windows gives .*Local AppData folder \\(%LOCALAPPDATA%\\)"},
    };
    for (const auto& one : cases) {
        // Lives for one pass only, so the user's own value is back before the next case saves it
        // again. It must come before the store is made and asked.
        const LocalAppDataSetting setting(one.setting);
        const auto store = platform::makeLocalAppDataStore("Tavistel", "store-test-edition");
        const platform::CopyLocation location = store->location();
        EXPECT_EQ(location.file, fs::path()) << location.file;
        EXPECT_THAT(location.problem, ::testing::ContainsRegex(one.problem));
    }
    // An empty folder joined with the names would give a relative path, and the copy's folder
    // would then turn up in the working directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "Tavistel"));
}

TEST(LocalAppDataStore, ReadsOnlyARegularFileWithinTheLimit) {
    test_support::TemporaryFolder temporary;
    const auto store = platform::makeLocalAppDataStore("Tavistel", "tests");
    const fs::path copy = temporary.path() / "feed.xml";
    // The s suffix keeps the bytes after the embedded zero; a plain literal would stop there. The
    // content is 16 bytes and also holds a CR LF pair and a two-byte character, so a read in text
    // mode or up to the first zero would show.
    const std::string bytes = "<rss>\0\r\n\xC3\xA9</rss>"s;
    // The unnamed stream is closed at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(copy, std::ios::binary) << bytes;

    platform::CopyRead read = store->read(copy, 1000);
    EXPECT_EQ(read.status, CopyReadStatus::Read);
    EXPECT_EQ(read.bytes, bytes);

    // The limit is inclusive: 16 bytes pass a limit of 16, while a limit of 15 gives TooLarge and
    // no bytes, not a shortened copy.
    EXPECT_EQ(store->read(copy, bytes.size()).status, CopyReadStatus::Read);
    read = store->read(copy, bytes.size() - 1);
    EXPECT_EQ(read.status, CopyReadStatus::TooLarge);
    EXPECT_EQ(read.bytes, "");

    EXPECT_EQ(store->read(temporary.path() / "missing.xml", 1000).status, CopyReadStatus::Missing);
    EXPECT_EQ(store->read(temporary.path() / "no" / "feed.xml", 1000).status,
              CopyReadStatus::Missing);
    // A folder and the null device both exist under their names, so they must be told apart from a
    // missing file.
    EXPECT_EQ(store->read(temporary.path(), 1000).status, CopyReadStatus::NotRegular);
    EXPECT_EQ(store->read("NUL", 1000).status, CopyReadStatus::NotRegular);
}

TEST(LocalAppDataStore, TellsWhenTheCopyWasWritten) {
    test_support::TemporaryFolder temporary;
    const auto store = platform::makeLocalAppDataStore("Tavistel", "tests");
    const fs::path copy = temporary.path() / "feed.xml";
    std::ofstream(copy, std::ios::binary) << "<rss></rss>";
    // Whole seconds: this runtime's std::filesystem sets no finer times.
    const auto written = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} +
                         std::chrono::hours{7} + std::chrono::seconds{5};
    // The file clock may count from another epoch than the system clock, so the time is converted
    // first.
    fs::last_write_time(copy, std::chrono::file_clock::from_sys(written));

    EXPECT_EQ(store->writtenAt(copy), written);
    EXPECT_EQ(store->writtenAt(temporary.path() / "missing.xml"), std::nullopt);
}

// Which words the system's locale has for a date is its own affair; that the day is
// the one asked for, and only the day counts, is ours.
TEST(Win32DateFormat, WritesTheDayInTheSystemsLongFormat) {
    const auto dates = platform::makeWin32DateFormat();
    // Noon keeps the minute added below well away from midnight, where the day would change.
    const std::chrono::system_clock::time_point noon =
        std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{12};

    const std::string day = dates->longDate(noon);
    EXPECT_NE(day.find("2026"), std::string::npos) << day;
    EXPECT_EQ(dates->longDate(noon + std::chrono::minutes{1}), day);
    EXPECT_NE(dates->longDate(noon + std::chrono::hours{24}), day);
    // 366 days on is 19 December 2027, so both the day and the year differ.
    EXPECT_NE(dates->longDate(noon + std::chrono::hours{24} * 366), day);
}

} // namespace
