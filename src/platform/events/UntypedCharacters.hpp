#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace slatewick::platform::events {

// The characters a key poster could not type: counted since start, and those of the current
// stretch of typing kept (the first few by their code points) for one log line when it ends, so
// that a text of many such characters does not flood the log.
class UntypedCharacters {
public:
    // The most characters the line names one by one, and code points per character.
    static constexpr std::size_t namedPerLine = 8;

    void add(const std::vector<char32_t>& character);
    // Since start; readable from any thread.
    std::uint64_t total() const { return total_.load(); }
    // The code points of the stretch ("U+0001, U+00E9 U+0301, ... and 3 more") and how many
    // there were, then the stretch starts afresh; an empty text when there were none.
    std::string takeStretch(std::uint64_t& count);

private:
    std::atomic<std::uint64_t> total_{0};
    std::uint64_t pending_ = 0;
    std::vector<std::vector<char32_t>> named_;
};

} // namespace slatewick::platform::events
