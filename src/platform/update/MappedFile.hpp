#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace slatewick::platform::update {

// A read-only mapping of a whole file; unmapped on destruction.
class MappedFile {
public:
    // Nothing when the file cannot be opened or mapped; an empty file maps to no bytes.
    static std::unique_ptr<MappedFile> open(const std::filesystem::path& file);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace slatewick::platform::update
