// Arbitrary text as an installed application's desktop entry (other programs write these):
// the reader never fails, and a name it keeps is one line without surrounding blanks.
#include "platform/activewindow/DesktopEntryIndex.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool oneTrimmedLine(const std::string& value) {
    return value.find('\n') == std::string::npos &&
           (value.empty() || (value.front() != ' ' && value.back() != ' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using slatewick::platform::DesktopEntryIndex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto entry = DesktopEntryIndex::parse(text, "org.example.App")) {
        if (entry->id != "org.example.App" || !oneTrimmedLine(entry->name) ||
            !oneTrimmedLine(entry->startupWMClass)) {
            std::abort();
        }
    }
    return 0;
}
