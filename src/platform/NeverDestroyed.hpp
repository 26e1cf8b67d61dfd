#pragma once

#include <new>
#include <utility>

namespace slatewick::platform {

// Holds a T that is never destroyed, for the few process-wide objects (the log sinks, the
// function-local loggers, the system clock) that threads still running while the process exits
// keep using after static destructors have run. Its storage is static, so nothing is freed and
// nothing leaks: what T owns stays reachable.
//     static const NeverDestroyed<Log> log("com.tallowfen.slatewicknova", "Transport");
//     log->error("...");
template <typename T> class NeverDestroyed {
public:
    template <typename... Args> explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace slatewick::platform
