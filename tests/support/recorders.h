// Stand-ins for the platform services: they record what the windows asked
// for and answer as the test says, so no dialog, browser or network is used.
// None of them needs a toolkit.
#pragma once

#include "platform/services.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace test_support {

class RecordingMessageBox : public platform::MessageBox {
public:
    struct Shown {
        std::string text;
        std::string title;
    };
    std::vector<Shown> shown;
    /// Runs inside showError, while the box would be on screen.
    std::function<void()> on_show;
    void showError(std::string_view text, std::string_view title) override;
};

class RecordingLinkOpener : public platform::LinkOpener {
public:
    std::vector<std::string> opened;
    void open(const std::string& address) override { opened.push_back(address); }
};

/// Runs on whichever thread downloads; the test reads what it recorded once that is done.
class ScriptedDownloader : public platform::Downloader {
public:
    std::vector<std::string> requested;
    /// The stop token of the download under way (or the last one), for a behaviour to watch.
    std::stop_token stop;
    /// What limits() gives.
    platform::DownloadLimits given_limits;
    /// Default: fails without touching the file.
    std::function<platform::DownloadOutcome(const std::string&, const std::filesystem::path&)>
        behaviour;
    platform::DownloadOutcome download(const std::string& url, const std::filesystem::path& file,
                                       std::stop_token stop_token) override;
    const platform::DownloadLimits& limits() const override { return given_limits; }
};

class FixedConnectivity : public platform::Connectivity {
public:
    int answer = 1;
    int calls = 0;
    int connectedState() override {
        ++calls;
        return answer;
    }
};

/// The copy at `folder`/feed.xml. The read is a plain one: the file's type and size are
/// looked at before it is opened (so a FIFO is never opened), then it is read whole; the
/// Linux backend's careful read is LinuxFolderStore's (support/linux_folder_store.h).
class FolderStore : public platform::LocalStore {
public:
    explicit FolderStore(std::filesystem::path folder);
    std::filesystem::path folder;
    /// When set, the folder is reported as one that cannot be made.
    std::string problem;
    /// Makes the folder when it is missing, as the real store does.
    platform::CopyLocation location() override;
    platform::CopyRead read(const std::filesystem::path& copy, std::uint64_t max_bytes) override;
    std::optional<std::chrono::system_clock::time_point>
    writtenAt(const std::filesystem::path& copy) override;
};

/// Dates as "18 December 2026": the day in UTC, in English, whatever the machine's zone and
/// locale, so that a test can say what it expects.
class UtcDateFormat : public platform::DateFormat {
public:
    std::string longDate(std::chrono::system_clock::time_point when) const override;
};

/// A full set of stand-ins, with typed pointers to each for the test to use. The decoder
/// knows UTF-8 and ISO-8859-1 only (support/utf8_latin1_decoder.h); dates are UtcDateFormat's.
struct TestServices {
    platform::Services services;
    RecordingMessageBox* message_box;
    RecordingLinkOpener* link_opener;
    ScriptedDownloader* downloader;
    FixedConnectivity* connectivity;
    FolderStore* store;
};
/// The copy lives in `copy_folder`, which the caller owns.
/// Without a folder the test keeps no copy: every read finds none.
TestServices makeTestServices(const std::filesystem::path& copy_folder = {});

/// A downloader behaviour that writes `body` to the file and succeeds.
std::function<platform::DownloadOutcome(const std::string&, const std::filesystem::path&)>
serves(std::string body);

} // namespace test_support
