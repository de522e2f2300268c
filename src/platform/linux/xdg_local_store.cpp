// The local copy in the XDG cache folder. Paths stay the system's bytes from
// the environment to the open() call, so a folder whose name is not UTF-8 is
// used as it is.
#include "platform/linux/linux_services.h"

#include "platform/copy_read.h"
#include "platform/folder_in_the_way.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace platform {
namespace {

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

/// An environment value that names an absolute path, or nothing. The XDG rules
/// say a relative value is to be ignored.
const char* absolutePath(const char* value) {
    return value && value[0] == '/' ? value : nullptr;
}

std::filesystem::path homeFolder() {
    if (const char* home = absolutePath(std::getenv("HOME")))
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && absolutePath(entry->pw_dir))
        return entry->pw_dir;
    return "/";
}

std::filesystem::path cacheFolder() {
    if (const char* cache = absolutePath(std::getenv("XDG_CACHE_HOME")))
        return cache;
    return homeFolder() / ".cache";
}

class XdgLocalStore : public LocalStore {
public:
    XdgLocalStore(std::string organisation, std::string application)
        : organisation_(std::move(organisation)), application_(std::move(application)) {}

    CopyLocation location() override {
        const std::filesystem::path folder = cacheFolder() / organisation_ / application_;
        CopyLocation result{folder / "feed.xml", {}, {}};
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            result.problem = "cannot make the folder " + folder.string() + ": " + error.message();
            result.blocked_by = nonFolderOnPath(folder);
        }
        return result;
    }

    CopyRead read(const std::filesystem::path& copy, std::uint64_t max_bytes) override {
        // Non-blocking, so that a FIFO put in the copy's place cannot stop the
        // program in open(); it is refused below like anything not a file.
        FileDescriptor file(::open(copy.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file.fd < 0) {
            const int error = errno;
            // ENOTDIR: a file stands where a folder above the copy should be, so there
            // is no copy either.
            if (error == ENOENT || error == ENOTDIR)
                return {CopyReadStatus::Missing, {}, std::strerror(error)};
            return {CopyReadStatus::Failed, {}, std::strerror(error)};
        }
        struct stat status {};
        if (::fstat(file.fd, &status) != 0)
            return {CopyReadStatus::Failed, {}, std::strerror(errno)};
        if (!S_ISREG(status.st_mode))
            return {CopyReadStatus::NotRegular, {}, "not a regular file"};
        return readCopyBounded(static_cast<std::uint64_t>(status.st_size), max_bytes,
                               [&](char* buffer, std::size_t capacity) -> ChunkRead {
                                   while (true) {
                                       const ssize_t got = ::read(file.fd, buffer, capacity);
                                       if (got >= 0)
                                           return {static_cast<std::size_t>(got), std::nullopt};
                                       if (errno != EINTR)
                                           return {0, std::strerror(errno)};
                                   }
                               });
    }

    std::optional<std::chrono::system_clock::time_point>
    writtenAt(const std::filesystem::path& copy) override {
        struct stat status {};
        if (::stat(copy.c_str(), &status) != 0)
            return std::nullopt;
        const auto since_1970 = std::chrono::seconds(status.st_mtim.tv_sec) +
                                std::chrono::nanoseconds(status.st_mtim.tv_nsec);
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
    }

private:
    std::string organisation_;
    std::string application_;
};

} // namespace

std::unique_ptr<LocalStore> makeXdgLocalStore(std::string organisation, std::string application) {
    return std::make_unique<XdgLocalStore>(std::move(organisation), std::move(application));
}

} // namespace platform
