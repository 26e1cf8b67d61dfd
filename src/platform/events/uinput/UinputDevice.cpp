#include "platform/events/uinput/UinputDevice.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace slatewick::platform::events::uinput {
namespace {

int openOrThrow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw UinputError(path + ": " + std::strerror(errno));
    }
    return fd;
}

void check(int result, int fd, const char* what) {
    if (result < 0) {
        const int saved = errno;
        ::close(fd);
        throw UinputError(std::string("uinput ") + what + ": " + std::strerror(saved));
    }
}

} // namespace

UinputDevice::UinputDevice(const UinputDeviceDescription& d, const std::string& path)
    : fd_(openOrThrow(path)), sink_(fd_) {
    if (!d.keys.empty()) {
        check(::ioctl(fd_, UI_SET_EVBIT, EV_KEY), fd_, "EV_KEY");
    }
    for (const auto key : d.keys) {
        check(::ioctl(fd_, UI_SET_KEYBIT, key), fd_, "key");
    }
    if (!d.axes.empty()) {
        check(::ioctl(fd_, UI_SET_EVBIT, EV_ABS), fd_, "EV_ABS");
    }
    for (const auto& axis : d.axes) {
        check(::ioctl(fd_, UI_SET_ABSBIT, axis.code), fd_, "axis");
        uinput_abs_setup setup{};
        setup.code = axis.code;
        setup.absinfo.minimum = axis.minimum;
        setup.absinfo.maximum = axis.maximum;
        setup.absinfo.resolution = axis.resolution;
        check(::ioctl(fd_, UI_ABS_SETUP, &setup), fd_, "axis setup");
    }
    for (const auto property : d.properties) {
        check(::ioctl(fd_, UI_SET_PROPBIT, property), fd_, "property");
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.version = 1;
    const auto length = std::min(d.name.size(), sizeof setup.name - 1);
    std::memcpy(setup.name, d.name.data(), length);
    check(::ioctl(fd_, UI_DEV_SETUP, &setup), fd_, "setup");
    check(::ioctl(fd_, UI_DEV_CREATE), fd_, "create");
}

UinputDevice::~UinputDevice() {
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
}

std::string UinputDevice::eventNodePath() const {
    char name[64] = {};
    if (::ioctl(fd_, UI_GET_SYSNAME(sizeof name - 1), name) < 0) {
        return {};
    }
    // The sysfs folder of the device holds one eventN entry.
    const std::string folder = std::string("/sys/devices/virtual/input/") + name;
    for (int i = 0; i < 1024; ++i) {
        const std::string entry = folder + "/event" + std::to_string(i);
        if (::access(entry.c_str(), F_OK) == 0) {
            return "/dev/input/event" + std::to_string(i);
        }
    }
    return {};
}

} // namespace slatewick::platform::events::uinput
