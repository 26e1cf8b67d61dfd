#pragma once

#include "protocol/json/JsonValue.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace slatewick::core {

// The application in front, and for browsers the title of its focused window.
struct FrontmostAppContext {
    std::string bundleID;
    std::string appName;
    std::optional<std::string> windowTitle;

    bool isBrowser() const;

    bool operator==(const FrontmostAppContext&) const = default;

    nlohmann::json toJson() const;
    static FrontmostAppContext fromJson(const protocol::json::JsonValue& value);
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::FrontmostAppContext> {
    std::size_t operator()(const slatewick::core::FrontmostAppContext& context) const noexcept;
};
