// A copy in a folder of the test's that the Linux backend's careful read
// reads, for the tests of retrieval over the real services.
#pragma once

#include "support/recorders.h"

#include <memory>

namespace test_support {

/// The copy at `folder`/feed.xml, read by the Linux backend's read.
class LinuxFolderStore : public FolderStore {
public:
    explicit LinuxFolderStore(std::filesystem::path folder);
    platform::CopyRead read(const std::filesystem::path& copy, std::uint64_t max_bytes) override;

private:
    std::unique_ptr<platform::LocalStore> real_;
};

} // namespace test_support
