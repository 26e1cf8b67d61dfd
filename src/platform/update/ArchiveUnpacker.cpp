/*
 * Unpacks a tar archive in two passes over the same file, so that nothing is written before every
 * header has been judged. unpack has listEntries turn the headers into plain entries, asks
 * ArchiveEntryRules about the whole list, and only then creates the destination and lets extract
 * read the archive again. The size limit applies in both passes: to the declared sizes in the
 * first, to the bytes actually delivered in the second.
 */
#include "platform/update/ArchiveUnpacker.hpp"

#include "platform/update/ArchiveEntryRules.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace slatewick::platform::update {
namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// Only tar, plain or behind gzip or zstd, is enabled, so libarchive recognises no other format.
// Null covers a failed setup as well as a file that cannot be opened; the deleter frees the
// half-built reader.
Reader openReader(const std::filesystem::path& file) {
    Reader reader(archive_read_new());
    if (!reader || archive_read_support_filter_none(reader.get()) != ARCHIVE_OK ||
        archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
        archive_read_support_filter_zstd(reader.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return nullptr;
    }
    return reader;
}

// Copies what the rules need out of libarchive's entry, which the next header call reuses. A
// missing path or link target becomes an empty string, which ArchiveEntryRules turns down.
ArchiveEntry describe(archive_entry* entry) {
    ArchiveEntry described;
    const char* path = archive_entry_pathname(entry);
    described.path = path != nullptr ? path : "";
    // Flagged apart from the kind, because a hard link can carry the file type of a regular file.
    described.isHardLink = archive_entry_hardlink(entry) != nullptr;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        described.kind = ArchiveEntry::Kind::file;
        break;
    case AE_IFDIR:
        described.kind = ArchiveEntry::Kind::directory;
        break;
    case AE_IFLNK: {
        described.kind = ArchiveEntry::Kind::symbolicLink;
        const char* target = archive_entry_symlink(entry);
        described.linkTarget = target != nullptr ? target : "";
        break;
    }
    default:
        described.kind = ArchiveEntry::Kind::other;
    }
    return described;
}

// Reads every header (the data is skipped); nothing when the archive cannot be read or its
// declared sizes add up to more than the limit.
std::optional<std::vector<ArchiveEntry>> listEntries(const std::filesystem::path& file) {
    const auto reader = openReader(file);
    if (!reader) {
        return std::nullopt;
    }
    std::vector<ArchiveEntry> entries;
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return entries;
        }
        // Mere warnings from libarchive count as failure too.
        if (status != ARCHIVE_OK) {
            return std::nullopt;
        }
        const auto size = archive_entry_size(entry);
        // total is at most 4 GiB before each addition and size is below 2^63, so the unsigned sum
        // cannot wrap. A total of exactly the limit still passes.
        total += size > 0 ? static_cast<std::uint64_t>(size) : 0;
        if (total > ArchiveUnpacker::largestUnpackedSize) {
            return std::nullopt;
        }
        entries.push_back(describe(entry));
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
            return std::nullopt;
        }
    }
}

// total belongs to the caller and runs on across entries, so the limit holds for the archive as a
// whole. Each block is written at its own offset, which keeps the gaps of a sparse file.
bool copyData(archive* reader, archive* writer, std::uint64_t& total) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return true;
        }
        total += size;
        if (status != ARCHIVE_OK || total > ArchiveUnpacker::largestUnpackedSize ||
            archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return false;
        }
    }
}

// Writes each entry under destination, its path rebuilt from the checked components: "./bin/tool"
// lands at destination/bin/tool. On failure it leaves partial output behind, which unpack removes.
bool extract(const std::filesystem::path& file, const std::filesystem::path& destination) {
    const auto reader = openReader(file);
    const std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // The entry list has been judged already; these flags are a second fence, not the check.
    constexpr int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE;
    if (!reader || !writer || archive_write_disk_set_options(writer.get(), flags) != ARCHIVE_OK) {
        return false;
    }
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            // Closing applies the folder times and permissions that libarchive holds back until
            // the contents are written, so its result counts as well.
            return archive_write_close(writer.get()) == ARCHIVE_OK;
        }
        if (status != ARCHIVE_OK) {
            return false;
        }
        const auto parts = ArchiveEntryRules::components(archive_entry_pathname(entry));
        if (!parts) {
            return false;
        }
        auto target = destination;
        for (const auto& part : *parts) {
            target /= part;
        }
        if (parts->empty()) {
            continue; // the folder itself exists already
        }
        archive_entry_set_pathname(entry, target.c_str());
        // Never writable by group or others (a packed 0777 folder would let anyone change the
        // program), and never set-id bits.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return false;
        }
        if (archive_entry_size(entry) > 0 && !copyData(reader.get(), writer.get(), total)) {
            return false;
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return false;
        }
    }
}

} // namespace

UnpackResult ArchiveUnpacker::unpack(const std::filesystem::path& archive,
                                     const std::filesystem::path& destination) {
    const auto entries = listEntries(archive);
    if (!entries) {
        return UnpackResult::failed;
    }
    if (!ArchiveEntryRules::admits(*entries)) {
        return UnpackResult::unsafeEntry;
    }
    std::error_code error;
    // create_directory returns false for a folder that exists already, so such a folder is neither
    // filled nor, further down, removed.
    if (!std::filesystem::create_directory(destination, error) || error) {
        return UnpackResult::failed;
    }
    if (!extract(archive, destination)) {
        // extract has returned, so its writer is already closed and no longer touches the folder.
        std::filesystem::remove_all(destination, error);
        return UnpackResult::failed;
    }
    return UnpackResult::ok;
}

} // namespace slatewick::platform::update
