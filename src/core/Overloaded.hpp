#pragma once

namespace slatewick::core {

// Builds a std::visit visitor from lambdas.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace slatewick::core
