// The settings page draws the built-in pressure curves from a table of its own (its snapshot
// names the preset only): that table must hold the points the host applies.

#include "core/PressureCurvePreset.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>

namespace slatewick::core {
namespace {

nlohmann::json pagePresetTable() {
    std::ifstream file(std::string(SLATEWICK_SOURCE_DIR) +
                       "/resources/DesktopUI/js/pressurePresets.js");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    const std::string start = "export const pressurePresets = ";
    const auto begin = text.find(start);
    const auto end = text.find("};", begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return nullptr;
    }
    const auto from = begin + start.size();
    return nlohmann::json::parse(text.substr(from, end + 1 - from), nullptr, false);
}

TEST(PressurePresetPageTest, ThePagesPresetPointsAreTheOnesTheHostApplies) {
    const auto table = pagePresetTable();
    ASSERT_TRUE(table.is_object()) << "pressurePresets.js holds no JSON table";
    std::size_t checked = 0;
    for (const auto preset : {PressureCurvePreset::linear, PressureCurvePreset::light,
                              PressureCurvePreset::standard, PressureCurvePreset::firm}) {
        const std::string name(rawValue(preset));
        SCOPED_TRACE(name);
        ASSERT_TRUE(table.contains(name));
        const auto& page = table.at(name);
        const auto host = presetControlPoints(preset);
        ASSERT_EQ(page.size(), host.size());
        for (std::size_t i = 0; i < host.size(); ++i) {
            EXPECT_DOUBLE_EQ(page[i].at("x").get<double>(), host[i].x());
            EXPECT_DOUBLE_EQ(page[i].at("y").get<double>(), host[i].y());
        }
        ++checked;
    }
    // No preset the host lacks: custom is the user's own points.
    EXPECT_EQ(table.size(), checked);
}

} // namespace
} // namespace slatewick::core
