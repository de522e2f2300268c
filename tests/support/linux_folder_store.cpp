/*
 * Keeps the folder handling of FolderStore but passes each read to a real XDG store, which gets
 * the path from the caller and so reads the test's copy.
 */
#include "support/linux_folder_store.h"

#include "platform/linux/linux_services.h"

namespace test_support {

LinuxFolderStore::LinuxFolderStore(std::filesystem::path folder)
    : FolderStore(std::move(folder)), real_(platform::makeXdgLocalStore("Tavistel", "tests")) {}

platform::CopyRead LinuxFolderStore::read(const std::filesystem::path& copy,
                                          std::uint64_t max_bytes) {
    return real_->read(copy, max_bytes);
}

} // namespace test_support
