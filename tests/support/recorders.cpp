#include "support/recorders.h"

#include "support/backend.h"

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
        return {false, "no server in this test"};
    return behaviour(url, file);
}

FolderStore::FolderStore(std::filesystem::path folder_)
    : folder(std::move(folder_)), real_(makeBackendStore()) {}

platform::CopyLocation FolderStore::location() {
    if (problem.empty())
        std::filesystem::create_directories(folder);
    return {folder / "feed.xml", problem};
}

platform::CopyRead FolderStore::read(const std::filesystem::path& copy, std::uint64_t max_bytes) {
    return real_->read(copy, max_bytes);
}

TestServices makeTestServices(const std::filesystem::path& copy_folder) {
    auto message_box = std::make_unique<RecordingMessageBox>();
    auto link_opener = std::make_unique<RecordingLinkOpener>();
    auto downloader = std::make_unique<ScriptedDownloader>();
    auto connectivity = std::make_unique<FixedConnectivity>();
    auto store = std::make_unique<FolderStore>(copy_folder);
    TestServices result{{},          message_box.get(),  link_opener.get(),
                        downloader.get(), connectivity.get(), store.get()};
    result.services.message_box = std::move(message_box);
    result.services.link_opener = std::move(link_opener);
    result.services.downloader = std::move(downloader);
    result.services.connectivity = std::move(connectivity);
    result.services.store = std::move(store);
    result.services.decoder = makeBackendDecoder();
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
