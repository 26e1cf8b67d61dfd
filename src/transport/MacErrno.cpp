#include "transport/MacErrno.hpp"

#include <cerrno>

namespace slatewick::transport {

std::int32_t toMacErrno(int platformErrno) noexcept {
#if defined(__APPLE__)
    return platformErrno;
#else
    // Keyed by the platform's symbolic names, so aliases (EWOULDBLOCK, ENOTSUP) that share a
    // number with another entry map with it. Numbers 1 to 34 agree except EAGAIN and EDEADLK.
    struct Entry {
        int platform;
        std::int32_t mac;
    };
    static constexpr Entry table[] = {
        {EAGAIN, 35},
        {EDEADLK, 11},
        {EINPROGRESS, 36},
        {EALREADY, 37},
        {ENOTSOCK, 38},
        {EDESTADDRREQ, 39},
        {EMSGSIZE, 40},
        {EPROTOTYPE, 41},
        {ENOPROTOOPT, 42},
        {EPROTONOSUPPORT, 43},
        {ESOCKTNOSUPPORT, 44},
        {EOPNOTSUPP, 102},
        {EPFNOSUPPORT, 46},
        {EAFNOSUPPORT, 47},
        {EADDRINUSE, 48},
        {EADDRNOTAVAIL, 49},
        {ENETDOWN, 50},
        {ENETUNREACH, 51},
        {ENETRESET, 52},
        {ECONNABORTED, 53},
        {ECONNRESET, 54},
        {ENOBUFS, 55},
        {EISCONN, 56},
        {ENOTCONN, 57},
        {ESHUTDOWN, 58},
        {ETOOMANYREFS, 59},
        {ETIMEDOUT, 60},
        {ECONNREFUSED, 61},
        {ELOOP, 62},
        {ENAMETOOLONG, 63},
        {EHOSTDOWN, 64},
        {EHOSTUNREACH, 65},
        {ENOTEMPTY, 66},
        {EUSERS, 68},
        {EDQUOT, 69},
        {ESTALE, 70},
        {EREMOTE, 71},
        {ENOLCK, 77},
        {ENOSYS, 78},
        {EOVERFLOW, 84},
        {ECANCELED, 89},
        {EIDRM, 90},
        {ENOMSG, 91},
        {EILSEQ, 92},
        {EBADMSG, 94},
        {EMULTIHOP, 95},
        {ENODATA, 96},
        {ENOLINK, 97},
        {ENOSR, 98},
        {ENOSTR, 99},
        {EPROTO, 100},
        {ETIME, 101},
        {ENOTRECOVERABLE, 104},
        {EOWNERDEAD, 105},
    };
    for (const Entry& entry : table) {
        if (entry.platform == platformErrno) {
            return entry.mac;
        }
    }
    return platformErrno;
#endif
}

} // namespace slatewick::transport
