#include "platform/win32/win32_download_files.h"

#include "download/download_rules.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace rules = download_rules;

rules::CopyStamp stampIn(const BY_HANDLE_FILE_INFORMATION& information) {
    const auto wide = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return {information.dwVolumeSerialNumber,
            wide(information.nFileIndexHigh, information.nFileIndexLow),
            wide(information.nFileSizeHigh, information.nFileSizeLow),
            static_cast<std::int64_t>(wide(information.ftLastWriteTime.dwHighDateTime,
                                           information.ftLastWriteTime.dwLowDateTime))};
}

// A file made next to the target, so that the final rename stays within one
// volume; removed again unless committed.
class Win32TemporaryFile final : public download::TemporaryFile {
public:
    explicit Win32TemporaryFile(const fs::path& target) {
        const fs::path folder = rules::folderPathOf(target);
        std::random_device random;
        constexpr wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring suffix;
            for (int i = 0; i < 6; ++i)
                suffix.push_back(digits[random() % 36]);
            path_ = (folder / (L"." + target.filename().wstring() + L"." + suffix)).wstring();
            // Held open, and so not removable by another run, until it is renamed or
            // removed; sharing delete access lets the rename happen while it is held.
            handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE)
                return;
            creation_error_ = GetLastError();
            if (creation_error_ != ERROR_FILE_EXISTS)
                return;
        }
    }
    Win32TemporaryFile(const Win32TemporaryFile&) = delete;
    Win32TemporaryFile& operator=(const Win32TemporaryFile&) = delete;
    ~Win32TemporaryFile() override {
        if (handle_ == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(handle_);
        if (!committed_)
            DeleteFileW(path_.c_str());
    }

    /// 0 when the file was made, else the system's error.
    DWORD creationError() const { return handle_ != INVALID_HANDLE_VALUE ? 0 : creation_error_; }

    std::string write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr))
                return systemMessage(GetLastError());
            bytes.remove_prefix(written);
        }
        return {};
    }

    std::optional<rules::CopyStamp> finish(std::string& error) override {
        // The last write time is stated, so that the system does not move it when the
        // handle is closed after the stamp was taken.
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        BY_HANDLE_FILE_INFORMATION information;
        if (!FlushFileBuffers(handle_) || !SetFileTime(handle_, nullptr, nullptr, &now) ||
            !GetFileInformationByHandle(handle_, &information)) {
            error = systemMessage(GetLastError());
            return std::nullopt;
        }
        return stampIn(information);
    }

    std::string commit(const fs::path& target) override {
        // A reader that opened the copy without letting it be replaced (a virus
        // scanner, an editor) holds it only for a moment.
        DWORD error = 0;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (MoveFileExW(path_.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                committed_ = true;
                return {};
            }
            error = GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return systemMessage(error);
    }

private:
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD creation_error_ = 0;
    bool committed_ = false;
};

class Win32LocalFiles final : public download::LocalFiles {
public:
    /// A download holds its own temporary file open until it ends, so one that
    /// no process holds was left by a run that was killed. Such a file opens for
    /// deletion without sharing only when no handle is open on it, and goes when
    /// that handle is closed.
    void removeLeftTemporaries(const fs::path& target) override {
        for (const fs::path& temporary : rules::temporariesFor(target)) {
            const HANDLE handle = CreateFileW(temporary.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    }

    std::unique_ptr<download::TemporaryFile> create(const fs::path& target,
                                                    std::string& error) override {
        auto file = std::make_unique<Win32TemporaryFile>(target);
        if (const DWORD failure = file->creationError(); failure != 0) {
            error = systemMessage(failure);
            return nullptr;
        }
        return file;
    }

    std::optional<rules::CopyStamp> stampOf(const fs::path& path) override {
        // Backup semantics open a folder too, which is then told apart.
        const HANDLE handle =
            CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return std::nullopt;
        BY_HANDLE_FILE_INFORMATION information;
        const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                             GetFileInformationByHandle(handle, &information) &&
                             !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        CloseHandle(handle);
        if (!regular)
            return std::nullopt;
        return stampIn(information);
    }

    void remove(const fs::path& path) override { DeleteFileW(path.c_str()); }
};

} // namespace

std::unique_ptr<download::LocalFiles> makeWin32LocalFiles() {
    return std::make_unique<Win32LocalFiles>();
}

} // namespace platform
