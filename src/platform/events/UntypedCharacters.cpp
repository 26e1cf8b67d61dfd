#include "platform/events/UntypedCharacters.hpp"

#include <fmt/format.h>

namespace slatewick::platform::events {

void UntypedCharacters::add(const std::vector<char32_t>& character) {
    ++total_;
    ++pending_;
    if (named_.size() < namedPerLine) {
        named_.push_back(character);
    }
}

std::string UntypedCharacters::takeStretch(std::uint64_t& count) {
    count = pending_;
    std::string named;
    for (const auto& character : named_) {
        if (!named.empty()) {
            named += ", ";
        }
        for (std::size_t i = 0; i < character.size() && i < namedPerLine; ++i) {
            named += fmt::format("{}U+{:04X}", i == 0 ? "" : " ",
                                 static_cast<std::uint32_t>(character[i]));
        }
        if (character.size() > namedPerLine) {
            named += " ...";
        }
    }
    if (pending_ > named_.size()) {
        named += fmt::format(" and {} more", pending_ - named_.size());
    }
    pending_ = 0;
    named_.clear();
    return named;
}

} // namespace slatewick::platform::events
