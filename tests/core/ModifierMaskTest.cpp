#include "core/ModifierMask.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>
#include <unordered_map>

namespace slatewick::core {
namespace {

using protocol::json::JsonDecodeError;
using protocol::json::JsonValue;
using protocol::json::parseJson;
using protocol::json::serializeJson;

TEST(ModifierMaskTest, SymbolStringUsesTheFixedGlyphOrder) {
    const struct {
        ModifierMask mask;
        const char* symbols;
    } cases[] = {
        {{ModifierMask::command(), ModifierMask::shift()}, "\u21E7\u2318"},
        {{ModifierMask::command(), ModifierMask::shift(), ModifierMask::option(),
          ModifierMask::control(), ModifierMask::space()},
         "\u2303\u2325\u21E7\u2318\u2423"},
        {ModifierMask(), ""},
        {ModifierMask(32), ""},
        {ModifierMask(33), "\u2318"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mask.symbolString(), c.symbols) << c.mask.rawValue();
    }
}

TEST(ModifierMaskTest, SetOperationsWorkOnAllRawBits) {
    const ModifierMask commandShift{ModifierMask::command(), ModifierMask::shift()};
    const ModifierMask unknownBit(0x100);
    EXPECT_EQ((commandShift | unknownBit).rawValue(), 0x103u);
    EXPECT_EQ((commandShift & ModifierMask(0x102)).rawValue(), 2u);
    EXPECT_EQ((commandShift ^ ModifierMask(0x102)).rawValue(), 0x101u);
    EXPECT_EQ((ModifierMask(0x103) - commandShift).rawValue(), 0x100u);
    EXPECT_TRUE(commandShift.contains(ModifierMask::shift()));
    EXPECT_FALSE(commandShift.contains(ModifierMask(3 | 4)));
    EXPECT_TRUE(ModifierMask::shift().isSubset(commandShift));
    EXPECT_TRUE(commandShift.isSuperset(ModifierMask::command()));
    EXPECT_TRUE(commandShift.isDisjoint(unknownBit));

    auto mask = ModifierMask();
    EXPECT_TRUE(mask.isEmpty());
    EXPECT_TRUE(mask.insert(ModifierMask::option()));
    EXPECT_FALSE(mask.insert(ModifierMask::option()));
    EXPECT_EQ(mask.update(ModifierMask(4 | 8)), ModifierMask::option());
    EXPECT_EQ(mask.rawValue(), 12u);
    EXPECT_EQ(mask.remove(ModifierMask(1 | 8)), ModifierMask::control());
    EXPECT_EQ(mask, ModifierMask::option());
}

TEST(ModifierMaskTest, EqualityAndHashingUseTheRawValue) {
    const ModifierMask everything(4294967295u);
    for (const auto member :
         {ModifierMask::command(), ModifierMask::shift(), ModifierMask::option(),
          ModifierMask::control(), ModifierMask::space()}) {
        EXPECT_TRUE(everything.contains(member));
    }
    std::unordered_map<ModifierMask, int> byMask{{ModifierMask(0x10001), 1}};
    EXPECT_EQ(byMask.at(ModifierMask(0x10001)), 1);
    EXPECT_EQ(std::hash<ModifierMask>{}(ModifierMask(0x10001)),
              std::hash<ModifierMask>{}(ModifierMask(0x10000) | ModifierMask::command()));
}

TEST(ModifierMaskTest, JsonIsTheRawNumberKeepingEveryBit) {
    EXPECT_EQ(serializeJson(ModifierMask(4294967295u).toJson()), "4294967295");
    for (const auto* text : {"0", "4294967295", "65536", "6"}) {
        EXPECT_EQ(serializeJson(ModifierMask::fromJson(JsonValue(parseJson(text))).toJson()), text);
    }
    for (const auto* text : {"4294967296", "-1", "1.5", "\"1\"", "null", "true"}) {
        EXPECT_THROW(ModifierMask::fromJson(JsonValue(parseJson(text))), JsonDecodeError) << text;
    }
}

} // namespace
} // namespace slatewick::core
