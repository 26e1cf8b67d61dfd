#pragma once

#include "platform/DefaultsStore.hpp"
#include "platform/Log.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace slatewick::platform {

// The real defaults database: the whole domain is read once into memory and written as an XML
// property list by save, atomically (temporary file in the same folder, fsync, rename), so the
// file is always either the old or the new contents. A file that cannot be read is moved aside
// (kept under a ".damaged" name, never deleted) and the store starts empty; one read only in
// part is copied aside and its readable keys are kept.
class PlistDefaultsStore final : public DefaultsStore {
public:
    static constexpr const char* fileName = "com.tallowfen.slatewicknova.mac.plist";

    // Test seams.
    struct Hooks {
        // Runs after the new contents are on disk and before they replace the file; throwing
        // from it aborts the save there.
        std::function<void(const std::filesystem::path& temporary)> beforeReplace;
        // False skips every fsync: saves stay atomic but not durable across a crash. Only for
        // scratch files written by the thousand, as a fuzzer does; never the user's file.
        bool durable = true;
    };

    explicit PlistDefaultsStore(std::filesystem::path file);
    PlistDefaultsStore(std::filesystem::path file, Hooks hooks);

    // $XDG_CONFIG_HOME/<fileName>, with ~/.config when the variable is unset or not absolute.
    static std::filesystem::path standardPath();

    std::optional<DefaultsValue> object(std::string_view key) const override;
    // Throws std::invalid_argument for a value a property list cannot hold (NUL in a string or
    // key, nesting too deep), so that nothing unsaveable enters the domain. Setting the value
    // already stored is no change, so callers may write back every key on each save.
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    // Writes only when something changed since the last successful save.
    void save() override;

    const std::filesystem::path& path() const { return file_; }
    // Where a damaged file found when loading was kept.
    std::optional<std::filesystem::path> keptDamagedFile() const { return keptDamaged_; }

private:
    void load();
    void write(const std::string& contents);

    std::filesystem::path file_;
    Hooks hooks_;
    Log log_;
    std::optional<std::filesystem::path> keptDamaged_;
    // Set when a damaged file could not be moved aside: saving would destroy it.
    bool mustNotReplace_ = false;

    mutable std::mutex mutex_;
    DefaultsValue::Dictionary domain_;
    std::uint64_t version_ = 0;
    std::uint64_t savedVersion_ = 0;
    std::mutex saveMutex_;
};

} // namespace slatewick::platform
