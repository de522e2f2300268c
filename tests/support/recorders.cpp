#include "support/recorders.h"

#include <fstream>

namespace test_support {

void RecordingMessageBox::showError(std::string_view text, std::string_view title) {
    shown.push_back({std::string(text), std::string(title)});
    if (on_show)
        on_show();
}

platform::DownloadOutcome ScriptedDownloader::download(const std::string& url,
                                                       const std::filesystem::path& file) {
    requested.push_back(url);
    if (!behaviour)
        return {false, "no server in this test", platform::DownloadFailure::Network};
    return behaviour(url, file);
}

TestServices makeTestServices() {
    auto message_box = std::make_unique<RecordingMessageBox>();
    auto link_opener = std::make_unique<RecordingLinkOpener>();
    auto downloader = std::make_unique<ScriptedDownloader>();
    auto connectivity = std::make_unique<FixedConnectivity>();
    TestServices result{{}, message_box.get(), link_opener.get(), downloader.get(),
                        connectivity.get()};
    result.services.message_box = std::move(message_box);
    result.services.link_opener = std::move(link_opener);
    result.services.downloader = std::move(downloader);
    result.services.connectivity = std::move(connectivity);
    return result;
}

std::function<platform::DownloadOutcome(const std::string&, const std::filesystem::path&)>
serves(std::string body) {
    return [body](const std::string&, const std::filesystem::path& file) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << body;
        return platform::DownloadOutcome{true, {}};
    };
}

} // namespace test_support
