// The local copy in the user's local application-data folder
// (%LOCALAPPDATA%\Tavistel\<executable>\feed.xml), which is not roamed: the
// copy is a cache of one machine.
#include "platform/copy_read.h"
#include "platform/folder_in_the_way.h"
#include "platform/win32/win32_library.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <shlobj.h>

#include <system_error>
#include <utility>

namespace platform {
namespace {

struct Handle {
    HANDLE value;
    explicit Handle(HANDLE handle) : value(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
};

/// The folder from the known-folder call; empty with `problem` set, naming the
/// folder and why, when the system has none for this user. Shell32 is loaded for
/// the call and unloaded after it (some 1 MiB with what it loads): the copy's
/// folder is asked for once, and a link opened later loads it again.
std::filesystem::path localAppData(std::string& problem) {
    LoadedLibrary shell32(L"shell32.dll");
    const auto known_folder_path =
        shell32.function<decltype(SHGetKnownFolderPath)>("SHGetKnownFolderPath");
    if (!known_folder_path) {
        problem = "Windows gives no Local AppData folder (%LOCALAPPDATA%): " + shell32.problem();
        return {};
    }
    wchar_t* folder = nullptr;
    const HRESULT result =
        known_folder_path(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder);
    std::filesystem::path path;
    if (SUCCEEDED(result))
        path = folder;
    CoTaskMemFree(folder);
    if (FAILED(result)) {
        problem = "Windows gives no Local AppData folder (%LOCALAPPDATA%): " +
                  systemMessage(static_cast<DWORD>(result));
        return {};
    }
    // A setting with a variable that no longer expands reads as a relative path, which would
    // put the copy wherever the program was started.
    if (!path.is_absolute()) {
        problem = "Windows gives the Local AppData folder (%LOCALAPPDATA%) as \"" +
                  toUtf8(path.wstring()) + "\", which is no full path";
        return {};
    }
    return path;
}

class LocalAppDataStore : public LocalStore {
public:
    LocalAppDataStore(std::string organisation, std::string application)
        : organisation_(std::move(organisation)), application_(std::move(application)) {}

    CopyLocation location() override {
        CopyLocation result;
        const std::filesystem::path base = localAppData(result.problem);
        if (base.empty())
            return result;
        const std::filesystem::path folder = base / toWide(organisation_) / toWide(application_);
        result.file = folder / L"feed.xml";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            result.problem =
                "cannot make the folder " + toUtf8(folder.wstring()) + ": " + error.message();
            result.blocked_by = nonFolderOnPath(folder);
        }
        return result;
    }

    CopyRead read(const std::filesystem::path& copy, std::uint64_t max_bytes) override {
        // Backup semantics let a folder be opened too, so that it is refused as
        // not a file below instead of failing with a misleading access error.
        Handle file(CreateFileW(copy.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (file.value == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                return {CopyReadStatus::Missing, {}, systemMessage(error)};
            return {CopyReadStatus::Failed, {}, systemMessage(error)};
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileType(file.value) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(file.value, &information) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return {CopyReadStatus::NotRegular, {}, "not a regular file"};
        const std::uint64_t size =
            (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
        return readCopyBounded(
            size, max_bytes, [&](char* buffer, std::size_t capacity) -> ChunkRead {
                DWORD got = 0;
                if (!ReadFile(file.value, buffer, static_cast<DWORD>(capacity), &got, nullptr))
                    return {0, systemMessage(GetLastError())};
                return {got, std::nullopt};
            });
    }

    std::optional<std::chrono::system_clock::time_point>
    writtenAt(const std::filesystem::path& copy) override {
        WIN32_FILE_ATTRIBUTE_DATA attributes{};
        if (!GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &attributes))
            return std::nullopt;
        return fromFileTime(attributes.ftLastWriteTime);
    }

private:
    std::string organisation_;
    std::string application_;
};

} // namespace

std::unique_ptr<LocalStore> makeLocalAppDataStore(std::string organisation,
                                                  std::string application) {
    return std::make_unique<LocalAppDataStore>(std::move(organisation), std::move(application));
}

} // namespace platform
