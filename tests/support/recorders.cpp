#include "support/recorders.h"

#include "support/utf8_latin1_decoder.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace test_support {

void RecordingMessageBox::showError(std::string_view text, std::string_view title) {
    shown.push_back({std::string(text), std::string(title)});
    // Runs after the entry is added, so the callback can already look at it in shown.
    if (on_show)
        on_show();
}

platform::DownloadOutcome ScriptedDownloader::download(const std::string& url,
                                                       const std::filesystem::path& file,
                                                       std::stop_token stop_token) {
    requested.push_back(url);
    // Stored before the behaviour runs, since the behaviour is not passed the token and has to
    // watch it through this member.
    stop = std::move(stop_token);
    if (!behaviour)
        return {false, "no server in this test", platform::DownloadFailure::Network};
    return behaviour(url, file);
}

FolderStore::FolderStore(std::filesystem::path folder_) : folder(std::move(folder_)) {}

platform::CopyLocation FolderStore::location() {
    // An empty path together with a problem text tells the caller that there is no copy to read or
    // write.
    if (folder.empty())
        return {{}, "this test keeps no copy", {}};
    // With a problem set the folder is left unmade, to match what is reported.
    if (problem.empty())
        std::filesystem::create_directories(folder);
    return {folder / "feed.xml", problem, {}};
}

platform::CopyRead FolderStore::read(const std::filesystem::path& copy, std::uint64_t max_bytes) {
    using platform::CopyReadStatus;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(copy, error);
    // Tested before the error, because status() may set the error for a missing file as well, and
    // Missing would then come out as Failed.
    if (status.type() == std::filesystem::file_type::not_found)
        return {CopyReadStatus::Missing, {}, "no such file"};
    if (error)
        return {CopyReadStatus::Failed, {}, error.message()};
    if (status.type() != std::filesystem::file_type::regular)
        return {CopyReadStatus::NotRegular, {}, "not a regular file"};
    const std::uintmax_t size = std::filesystem::file_size(copy, error);
    if (error)
        return {CopyReadStatus::Failed, {}, error.message()};
    // A file of exactly max_bytes is still read; one byte more is refused before anything is
    // opened.
    if (size > max_bytes)
        return {CopyReadStatus::TooLarge, {}, std::to_string(size) + " bytes"};
    std::ifstream in(copy, std::ios::binary);
    if (!in)
        return {CopyReadStatus::Failed, {}, "cannot open it"};
    return {CopyReadStatus::Read, {std::istreambuf_iterator<char>(in), {}}, {}};
}

std::optional<std::chrono::system_clock::time_point>
FolderStore::writtenAt(const std::filesystem::path& copy) {
    std::error_code error;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(copy, error);
    if (error)
        return std::nullopt;
    // File times count from an epoch of their own, so they are converted before they can be
    // compared with system_clock times.
    return std::chrono::file_clock::to_sys(written);
}

std::string UtcDateFormat::longDate(std::chrono::system_clock::time_point when) const {
    static constexpr const char* months[] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
    // Flooring to whole days drops the time of day in UTC: 23:59 on 18 December 2026 still gives
    // the 18th. It also rounds down for times before 1970, where a plain cast would give the next
    // day.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(when)};
    return std::to_string(static_cast<unsigned>(day.day())) + " " +
           months[static_cast<unsigned>(day.month()) - 1] + " " +
           std::to_string(static_cast<int>(day.year()));
}

TestServices makeTestServices(const std::filesystem::path& copy_folder) {
    auto message_box = std::make_unique<RecordingMessageBox>();
    auto link_opener = std::make_unique<RecordingLinkOpener>();
    auto downloader = std::make_unique<ScriptedDownloader>();
    auto connectivity = std::make_unique<FixedConnectivity>();
    auto store = std::make_unique<FolderStore>(copy_folder);
    // The pointers are taken before the moves below empty the unique_ptrs. Moving ownership does
    // not move the objects, so the pointers hold for as long as result.services keeps them.
    TestServices result{
        {},         message_box.get(), link_opener.get(), downloader.get(), connectivity.get(),
        store.get()};
    result.services.message_box = std::move(message_box);
    result.services.link_opener = std::move(link_opener);
    result.services.downloader = std::move(downloader);
    result.services.connectivity = std::move(connectivity);
    result.services.store = std::move(store);
    result.services.decoder = makeUtf8Latin1Decoder();
    result.services.dates = std::make_unique<UtcDateFormat>();
    return result;
}

std::function<platform::DownloadOutcome(const std::string&, const std::filesystem::path&)>
serves(std::string body) {
    return [body](const std::string&, const std::filesystem::path& file) {
        // Truncates, so nothing of an earlier, longer file is left behind the new body.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << body;
        return platform::DownloadOutcome{true, {}};
    };
}

} // namespace test_support
