#include "core/IPadModelCatalog.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace slatewick::core {
namespace {

namespace Catalog = IPadModelCatalog;
using namespace std::string_view_literals;

TEST(IPadModelCatalogTest, NamesKnownIdentifiers) {
    struct Case {
        std::string_view identifier;
        std::string_view name;
    };
    const Case cases[] = {
        {"iPad14,5", "iPad Pro 12.9\" (M2)"},
        {"iPad14,6", "iPad Pro 12.9\" (M2)"},
        {"iPad16,1", "iPad mini 7"},
        {"iPad7,12", "iPad (7th gen)"},
        {"iPad13,10", "iPad Pro 12.9\" (M1)"},
        {"iPad13,1", "iPad Air 4"},
        {"iPad8,1", "iPad Pro 11\" (2018)"},
        {"iPad8,10", "iPad Pro 11\" (2020)"},
        {"iPad8,12", "iPad Pro 12.9\" (2020)"},
        {"iPad15,8", "iPad (A16)"},
        {"iPad16,6", "iPad Pro 13\" (M4)"},
        {"iPad13,19", "iPad (10th gen)"},
        {"iPad14,11", "iPad Air 13\" (M2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Catalog::modelName(c.identifier), c.name) << c.identifier;
    }
}

TEST(IPadModelCatalogTest, TrimsUnicodeWhitespaceAndMatchesExactly) {
    const std::optional<std::string_view> m2 = "iPad Pro 12.9\" (M2)";
    struct Case {
        std::string_view identifier;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {" iPad14,5\n", m2},
        {"\t\r\n iPad14,5 \x0b\x0c", m2},
        {"\u00a0iPad14,5\u3000", m2},       // no-break and ideographic spaces
        {"\u2028iPad14,5\u0085\u2009", m2}, // line separator, NEL, thin space
        {"ipad14,5", std::nullopt},
        {"iPad14, 5", std::nullopt},
        {"iPad99,1", std::nullopt},
        {"iPad14,5\u200b", std::nullopt}, // zero-width space is not whitespace
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"\xff"
         "iPad14,5",
         std::nullopt},                     // ill-formed UTF-8 is kept
        {"iPad14,5\xe2\x80", std::nullopt}, // truncated sequence at the end
        {"iPad14,5\0"sv, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Catalog::modelName(c.identifier), c.name);
    }
}

TEST(IPadModelCatalogTest, CurrentIdentifierPrefersTheSimulatedModelOnAMac) {
    struct Case {
        std::string_view machine;
        std::optional<std::string_view> simulator;
        std::string_view expected;
    };
    const Case cases[] = {
        {"iPad14,5", std::nullopt, "iPad14,5"},
        {"iPad14,5", "iPad16,3", "iPad14,5"},
        {"arm64", "iPad16,3", "iPad16,3"},
        {"x86_64", "iPad13,4", "iPad13,4"},
        {"arm64", "", "arm64"},
        {"x86_64", std::nullopt, "x86_64"},
        {"aarch64", "iPad16,3", "aarch64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Catalog::currentModelIdentifier(c.machine, c.simulator), c.expected);
    }
}

} // namespace
} // namespace slatewick::core
