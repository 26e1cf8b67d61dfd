#pragma once

#include <string_view>

namespace slatewick::input {

// The test every scenario id, name and pattern must pass: not empty, at most 256 user-perceived
// characters, no surrounding white space or newlines, no control or format characters, valid
// UTF-8.
bool isValidScenarioLabel(std::string_view text);

} // namespace slatewick::input
