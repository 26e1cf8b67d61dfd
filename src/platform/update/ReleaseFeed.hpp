#pragma once

#include "platform/update/UpdateRelease.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace slatewick::platform::update {

// The release feed: an RSS 2.0 document whose items describe releases with elements and
// attributes of our own namespace:
//
//   <rss version="2.0" xmlns:nova="https://downloads.tallowfen.com/nova/feed">
//     <channel>
//       <item>
//         <nova:displayVersion>1.3.0</nova:displayVersion>
//         <nova:build>43</nova:build>
//         <nova:os>linux</nova:os>
//         <nova:architecture>x86_64</nova:architecture>
//         <nova:installationType>application</nova:installationType>
//         <nova:deltaFrom>42</nova:deltaFrom>          (only in a delta release)
//         <enclosure url="https://..." length="123" nova:signature="Base64"/>
//       </item>
//     </channel>
//   </rss>
//
// The bytes must already have passed the feed's signature check; parsing is still strict about
// structure because a signing mistake must not turn into a crash.
class ReleaseFeed {
public:
    static constexpr std::string_view namespaceURI = "https://downloads.tallowfen.com/nova/feed";
    // A feed is a few kilobytes; anything near this is not ours.
    static constexpr std::size_t largestFeedSize = 1024 * 1024;

    // Nothing for a document that is not well-formed XML, has a document type declaration
    // (no entity tricks), is larger than largestFeedSize, or has no rss/channel root.
    static std::optional<std::vector<UpdateRelease>> parse(std::span<const std::uint8_t> bytes);

    // A build number or length: digits only, within 64 bits.
    static std::optional<std::uint64_t> decimalValue(std::string_view text);

    // The release with the highest build number among the full releases for this operating
    // system and architecture whose build is a plain decimal number; nothing when there is
    // none. One feed serves every platform, so an item for another one, or a delta, never
    // hides the item meant for this host. Whether the pick may be installed is the policy's
    // to say: an item is not passed over for failing it.
    static std::optional<UpdateRelease> newest(const std::vector<UpdateRelease>& releases,
                                               std::string_view operatingSystem,
                                               std::string_view architecture);
};

} // namespace slatewick::platform::update
