/*
 * Maps a whole regular file read-only and unmaps it when the object goes.
 */
#include "platform/update/MappedFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slatewick::platform::update {

std::unique_ptr<MappedFile> MappedFile::open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    std::unique_ptr<MappedFile> result;
    // Opening a directory read-only succeeds, so the type check is what rejects it.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // mmap refuses a length of zero, so an empty file gets a null pointer, which the
        // destructor skips.
        if (size == 0) {
            result.reset(new MappedFile(nullptr, 0));
        } else if (void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                   data != MAP_FAILED) {
            result.reset(new MappedFile(static_cast<const std::uint8_t*>(data), size));
        }
    }
    ::close(fd);
    // A mapping stays valid after its descriptor is closed.
    return result;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
}

} // namespace slatewick::platform::update
