#pragma once

#include <string>
#include <string_view>

namespace slatewick::shell::update {

// The English texts of the update keys ("update.", and the update menu item); the key itself
// for a key without a text, as a string table lookup answers.
std::string localizedUpdateText(std::string_view key);

} // namespace slatewick::shell::update
