#include "transport/USBMuxFraming.hpp"

#include "protocol/BinaryReader.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/PropertyListError.hpp"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace slatewick::transport::USBMuxFraming {

namespace {

constexpr std::uint32_t maxBodyLength = maxPacketLength - headerSize;

// libplist frees containers recursively; bounding the number of containers in a body bounds
// that recursion (and ours) whatever the nesting. Replies from usbmuxd hold a handful.
constexpr std::size_t maxContainers = 1000;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

struct CFree {
    void operator()(char* p) const { std::free(p); }
};

plist_t toPlist(const PropertyListValue& value);

plist_t toPlistDictionary(const PropertyListDictionary& dictionary) {
    PlistHandle dict(plist_new_dict());
    for (const auto& [key, item] : dictionary) {
        if (key.find('\0') != std::string::npos) {
            throw PropertyListError("Property list key contains a NUL character");
        }
        plist_dict_set_item(dict.get(), key.c_str(), toPlist(item));
    }
    return dict.release();
}

plist_t toPlist(const PropertyListValue& value) {
    struct Visitor {
        plist_t operator()(const std::string& s) const {
            if (s.find('\0') != std::string::npos) {
                throw PropertyListError("Property list string contains a NUL character");
            }
            return plist_new_string(s.c_str());
        }
        plist_t operator()(std::int64_t v) const {
            return plist_new_uint(static_cast<std::uint64_t>(v));
        }
        plist_t operator()(double v) const { return plist_new_real(v); }
        plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
        plist_t operator()(const PropertyListData& d) const {
            return plist_new_data(reinterpret_cast<const char*>(d.bytes.data()), d.bytes.size());
        }
        plist_t operator()(const PropertyListDate& d) const {
            const double whole = std::floor(d.secondsSince2001);
            return plist_new_date(static_cast<std::int32_t>(whole),
                                  static_cast<std::int32_t>((d.secondsSince2001 - whole) * 1e6));
        }
        plist_t operator()(const PropertyListArray& a) const {
            PlistHandle array(plist_new_array());
            for (const auto& item : a) {
                plist_array_append_item(array.get(), toPlist(item));
            }
            return array.release();
        }
        plist_t operator()(const PropertyListDictionary& d) const { return toPlistDictionary(d); }
    };
    return std::visit(Visitor{}, value.storage());
}

PropertyListValue fromPlist(plist_t node);

PropertyListDictionary fromPlistDictionary(plist_t node) {
    PropertyListDictionary result;
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(node, &rawIter);
    if (rawIter == nullptr) {
        return result;
    }
    std::unique_ptr<char, CFree> iter(static_cast<char*>(rawIter));
    for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, rawIter, &rawKey, &item);
        std::unique_ptr<char, CFree> key(rawKey);
        if (item == nullptr) {
            break;
        }
        result.insert_or_assign(key ? std::string(key.get()) : std::string(), fromPlist(item));
    }
    return result;
}

PropertyListValue fromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PropertyListValue(v != 0);
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Negative integers are kept in two's complement.
        return PropertyListValue(static_cast<std::int64_t>(v));
    }
    case PLIST_UID: {
        std::uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return PropertyListValue(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PropertyListValue(v);
    }
    case PLIST_STRING: {
        // The pointer form: the copying getter asserts on a string with an embedded NUL.
        std::uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return PropertyListValue(s ? std::string(s, length) : std::string());
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* raw = plist_get_data_ptr(node, &length);
        PropertyListData data;
        if (raw != nullptr) {
            data.bytes.assign(reinterpret_cast<const std::uint8_t*>(raw),
                              reinterpret_cast<const std::uint8_t*>(raw) + length);
        }
        return PropertyListValue(std::move(data));
    }
    case PLIST_DATE: {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return PropertyListValue(PropertyListDate{sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
        PropertyListArray array;
        const std::uint32_t size = plist_array_get_size(node);
        array.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            array.push_back(fromPlist(plist_array_get_item(node, i)));
        }
        return PropertyListValue(std::move(array));
    }
    case PLIST_DICT:
        return PropertyListValue(fromPlistDictionary(node));
    default:
        throw PropertyListError("Property list holds a value of an unknown type");
    }
}

std::size_t countContainers(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        if (rest.starts_with("dict") || rest.starts_with("array")) {
            ++count;
        }
    }
    return count;
}

} // namespace

std::vector<std::uint8_t> encodePacket(const PropertyListDictionary& dictionary,
                                       std::uint32_t tag) {
    PlistHandle root(toPlistDictionary(dictionary));
    char* rawXML = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &rawXML, &length);
    std::unique_ptr<char, CFree> xml(rawXML);
    if (rawXML == nullptr) {
        throw PropertyListError("Property list could not be serialized");
    }
    if (length > maxBodyLength) {
        throw DisplayTransportError::usbmuxdError("Oversized usbmuxd plist");
    }
    std::vector<std::uint8_t> packet;
    packet.reserve(headerSize + length);
    const auto put = [&packet](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            packet.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    put(static_cast<std::uint32_t>(headerSize) + length);
    put(version);
    put(plistMessageType);
    put(tag);
    packet.insert(packet.end(), reinterpret_cast<const std::uint8_t*>(rawXML),
                  reinterpret_cast<const std::uint8_t*>(rawXML) + length);
    return packet;
}

std::uint32_t parseHeader(std::span<const std::uint8_t> bytes) {
    if (static_cast<std::ptrdiff_t>(bytes.size()) != headerSize) {
        throw DisplayTransportError::usbmuxdError("Invalid usbmuxd header length");
    }
    protocol::BinaryReader reader(bytes);
    const std::uint32_t length = reader.readU32();
    [[maybe_unused]] const std::uint32_t packetVersion = reader.readU32();
    [[maybe_unused]] const std::uint32_t messageType = reader.readU32();
    [[maybe_unused]] const std::uint32_t tag = reader.readU32();
    if (length - static_cast<std::uint32_t>(headerSize) > maxBodyLength) {
        throw DisplayTransportError::usbmuxdError("Malformed usbmuxd packet length " +
                                                  std::to_string(length));
    }
    return length;
}

PropertyListDictionary decodePlist(std::span<const std::uint8_t> body) {
    if (body.size() > maxBodyLength) {
        throw DisplayTransportError::usbmuxdError("Oversized usbmuxd plist");
    }
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (countContainers(text) > maxContainers) {
        throw PropertyListError("Property list holds too many containers");
    }
    plist_t raw = nullptr;
    if (!body.empty()) {
        plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
    }
    PlistHandle root(raw);
    if (raw == nullptr) {
        throw PropertyListError("The data is not an XML property list");
    }
    if (plist_get_node_type(raw) != PLIST_DICT) {
        throw DisplayTransportError::usbmuxdError("usbmuxd plist root is not a dictionary");
    }
    return fromPlistDictionary(raw);
}

PropertyListDictionary readPacket(POSIXSocket& socket) {
    std::vector<std::uint8_t> header;
    while (static_cast<std::ptrdiff_t>(header.size()) < headerSize) {
        const auto chunk =
            socket.receiveChunk(headerSize - static_cast<std::ptrdiff_t>(header.size()));
        header.insert(header.end(), chunk.begin(), chunk.end());
    }
    const std::uint32_t length = parseHeader(header);
    const auto body = socket.receiveExactly(static_cast<std::ptrdiff_t>(length) - headerSize);
    return decodePlist(body);
}

} // namespace slatewick::transport::USBMuxFraming
