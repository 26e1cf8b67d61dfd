#include "platform/CurrentThread.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using slatewick::platform::threadNameForLabel;

TEST(CurrentThreadTest, ThreadNamesKeepTheRoleOfEachLabelWithinFifteenCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"com.tallowfen.slatewicknova.capture", "capture"},
        {"com.tallowfen.slatewicknova.encoder.retire", "encoder.retire"},
        {"com.tallowfen.slatewicknova.encoder.idle", "encoder.idle"},
        {"com.tallowfen.slatewicknova.virtualdisplay", "virtualdisplay"},
        {"com.tallowfen.slatewicknova.usb.connect", "usb.connect"},
        {"slatewick.control.write", "control.write"},
        // Labels that fit are kept whole.
        {"slatewick.ctlrd", "slatewick.ctlrd"},
        {"q", "q"},
        // A last part longer than the limit, or no dots at all: the label's last characters.
        {"com.tallowfen.slatewicknova.mac.presentationtimer", "esentationtimer"},
        {"averylongqueuewithoutdots", "ueuewithoutdots"},
    };
    for (const auto& [label, name] : cases) {
        EXPECT_EQ(threadNameForLabel(label), name) << label;
    }
}

} // namespace
