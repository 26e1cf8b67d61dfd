#pragma once

#include "platform/QualityOfService.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace slatewick::platform {

// The thread name for a queue label. pthread allows 15 characters and every label starts with
// the same bundle prefix, so the name is the label's longest tail of whole dot-separated parts
// that fits ("com.tallowfen.slatewicknova.usb.connect" -> "usb.connect"); when even the last
// part is too long, its last 15 characters.
std::string threadNameForLabel(std::string_view label);

// How many steps nicer than the process's main thread a thread of this quality of service runs:
// user-interactive work (the main thread, the control channel) keeps its priority and the rest
// yields to it. None for unspecified: such a thread keeps the priority it started with.
std::optional<int> niceIncrement(QualityOfService qos);

// Gives the calling thread the priority of `qos`. A thread may always lower its own priority;
// raising it above the priority it inherited needs a privilege the host usually lacks, and then
// the level is only recorded.
void applyQualityOfService(QualityOfService qos);

// Applies `qos` to the calling thread and names it after `label`.
void configureCurrentThread(std::string_view label, QualityOfService qos);

// Ends the owner's hold on `thread` once it was told to stop: joins it, or detaches it when the
// owner is being destroyed on that thread itself (from one of its own callbacks), where a join
// would wait forever; the thread then finishes on the state it shares. Nothing for a thread
// that is not joinable.
void releaseThread(std::thread& thread);

} // namespace slatewick::platform
