#include "platform/DefaultsValue.hpp"
#include "platform/fake/MemoryDefaultsStore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using slatewick::platform::DefaultsValue;
using slatewick::platform::MemoryDefaultsStore;

struct ConversionCase {
    const char* name;
    DefaultsValue stored;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
};

TEST(DefaultsValueTest, ConvertsStoredObjectsTheWayTheDatabaseDoes) {
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    const ConversionCase cases[] = {
        {"true", true, true, 1, 1},
        {"false", false, false, 0, 0},
        {"integer 12", 12, true, 12, 12},
        {"integer 0", 0, false, 0, 0},
        {"negative integer", -3, true, -3, -3},
        {"double 1.9 truncates", 1.9, true, 1, 1.9},
        {"double -1.9 truncates toward zero", -1.9, true, -1, -1.9},
        {"double 0.4", 0.4, true, 0, 0.4},
        {"NaN", std::nan(""), false, 0, std::nan("")},
        {"huge double saturates", 1e300, true, int64Max, 1e300},
        {"huge negative double saturates", -1e300, true, int64Min, -1e300},
        {"string YES", "YES", true, 0, 0},
        {"string yes", "yes", true, 0, 0},
        {"string true", "true", true, 0, 0},
        {"string TRUE", "TRUE", true, 0, 0},
        {"string 1", "1", true, 1, 1},
        {"string NO", "NO", false, 0, 0},
        {"string false", "false", false, 0, 0},
        {"string 12", "12", true, 12, 12},
        {"string 1.9", "1.9", true, 1, 1.9},
        {"string with space and sign", "  -42px", true, -42, -42},
        {"string 2.5e3", "2.5e3", true, 2, 2500},
        {"string .5", ".5", false, 0, 0.5},
        {"string overflow saturates", "99999999999999999999", true, int64Max, 1e20},
        {"string abc", "abc", false, 0, 0},
        {"string inf is not a number", "inf", false, 0, 0},
        {"empty string", "", false, 0, 0},
        {"data", DefaultsValue::Data{1, 2}, false, 0, 0},
        {"array", DefaultsValue::Array{1}, false, 0, 0},
        {"dictionary", DefaultsValue::Dictionary{{"a", 1}}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stored.asBool(), c.asBool);
        EXPECT_EQ(c.stored.asInteger(), c.asInteger);
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.stored.asDouble()));
        } else {
            EXPECT_DOUBLE_EQ(c.stored.asDouble(), c.asDouble);
        }
    }
}

TEST(DefaultsValueTest, StringReadsGiveNumbersTheirTextButNeverDataOrCollections) {
    EXPECT_EQ(DefaultsValue("slate").asString(), "slate");
    EXPECT_EQ(DefaultsValue(12).asString(), "12");
    EXPECT_EQ(DefaultsValue(0.25).asString(), "0.25");
    EXPECT_EQ(DefaultsValue(true).asString(), "1");
    EXPECT_EQ(DefaultsValue(DefaultsValue::Data{'a', 'b'}).asString(), std::nullopt);
    EXPECT_EQ(DefaultsValue(DefaultsValue::Array{"a"}).asString(), std::nullopt);
}

TEST(DefaultsValueTest, StoreTypedReadsKeepMissingApartFromUnconvertible) {
    MemoryDefaultsStore store;
    store.set("host.linePreviewEnabled", DefaultsValue::Data{1});
    store.set("host.linePreviewFadeMs", "fast");
    store.set("host.displayPreferences", "{\"mirrorFitMode\":0}");
    store.set("host.strokeSmoothing", "0.5");

    EXPECT_EQ(store.boolean("host.autoStartSession"), std::nullopt);
    EXPECT_EQ(store.boolean("host.linePreviewEnabled"), false);
    EXPECT_EQ(store.integer("host.linePreviewFadeMs"), 0);
    EXPECT_EQ(store.real("host.strokeSmoothing"), 0.5);
    EXPECT_EQ(store.real("missing"), std::nullopt);
    // Binary data is its own type: a string holding JSON is not data, and data is no string.
    EXPECT_EQ(store.data("host.displayPreferences"), std::nullopt);
    EXPECT_EQ(store.string("host.linePreviewEnabled"), std::nullopt);
    EXPECT_EQ(store.data("host.linePreviewEnabled"), DefaultsValue::Data{1});
    EXPECT_EQ(store.dictionary("host.strokeSmoothing"), std::nullopt);
    EXPECT_TRUE(store.contains("host.linePreviewFadeMs"));

    store.remove("host.linePreviewFadeMs");
    EXPECT_FALSE(store.contains("host.linePreviewFadeMs"));
    EXPECT_EQ(store.setCount(), 4u);
}

TEST(DefaultsValueTest, StoresRefuseWhatAPropertyListCannotHold) {
    MemoryDefaultsStore store;
    EXPECT_THROW(store.set("k", std::string("a\0b", 3)), std::invalid_argument);
    EXPECT_THROW(store.set(std::string_view("k\0", 2), 1), std::invalid_argument);
    EXPECT_THROW(store.set("k", DefaultsValue::Dictionary{{std::string("a\0", 2), 1}}),
                 std::invalid_argument);
    DefaultsValue deep = 1;
    for (int i = 0; i < 100; ++i) {
        deep = DefaultsValue::Array{deep};
    }
    EXPECT_THROW(store.set("k", deep), std::invalid_argument);
    EXPECT_FALSE(store.contains("k"));
}

} // namespace
