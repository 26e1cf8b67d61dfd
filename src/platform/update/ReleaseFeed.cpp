/*
 * Turns feed bytes into release records with libxml2 and picks the one to offer. parse walks from
 * rss through the first channel to its items, and readItem fills a record from the direct children
 * of each item. A missing field keeps its default instead of rejecting the item, so parse fails
 * only on the document's size or outer structure. newest then filters those records and compares
 * their builds as numbers, which is where unusable build texts drop out.
 */
#include "platform/update/ReleaseFeed.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <memory>
#include <string>

namespace slatewick::platform::update {
namespace {

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

struct XmlStringDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

std::string_view name(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// With ours set, the element must be in the feed's namespace, otherwise in no namespace at all.
// The URI is compared, not the prefix, so another prefix bound to the same URI works, while a
// plain build element or a prefixed enclosure is ignored.
bool isElement(const xmlNode* node, std::string_view localName, bool ours) {
    if (node->type != XML_ELEMENT_NODE || name(node) != localName) {
        return false;
    }
    const bool inOurNamespace = node->ns != nullptr && node->ns->href != nullptr &&
                                std::string_view(reinterpret_cast<const char*>(node->ns->href)) ==
                                    ReleaseFeed::namespaceURI;
    return ours ? inOurNamespace : node->ns == nullptr;
}

std::string trimmed(std::string text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    // Text made only of whitespace ends here, so the search from the back below always finds a
    // character.
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string textOf(const xmlNode* node) {
    // xmlNodeGetContent returns a copy that the caller owns, hence the deleter that calls xmlFree.
    const std::unique_ptr<xmlChar, XmlStringDeleter> content(xmlNodeGetContent(node));
    return content ? trimmed(reinterpret_cast<const char*>(content.get())) : std::string();
}

std::optional<std::string> attribute(const xmlNode* node, const char* attributeName, bool ours) {
    // libxml2 expects a terminated C string; data() provides one because namespaceURI views a
    // whole string literal. A null namespace makes the lookup match only an attribute without one.
    const auto* ns =
        ours ? reinterpret_cast<const xmlChar*>(ReleaseFeed::namespaceURI.data()) : nullptr;
    const std::unique_ptr<xmlChar, XmlStringDeleter> value(
        xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(attributeName), ns));
    if (!value) {
        return std::nullopt;
    }
    return trimmed(reinterpret_cast<const char*>(value.get()));
}

UpdateRelease readItem(const xmlNode* item) {
    UpdateRelease release;
    // When an element is repeated, the last one wins. A second enclosure replaces the address,
    // length and signature together, even with nothing where it lacks the attribute, so values
    // from two enclosures never mix.
    for (const xmlNode* child = item->children; child != nullptr; child = child->next) {
        if (isElement(child, "displayVersion", true)) {
            release.displayVersion = textOf(child);
        } else if (isElement(child, "build", true)) {
            release.buildNumber = textOf(child);
        } else if (isElement(child, "os", true)) {
            release.operatingSystem = textOf(child);
        } else if (isElement(child, "architecture", true)) {
            release.architecture = textOf(child);
        } else if (isElement(child, "installationType", true)) {
            release.installationType = textOf(child);
        } else if (isElement(child, "deltaFrom", true)) {
            // The presence of the element alone marks a delta; its text is not read.
            release.isDelta = true;
        } else if (isElement(child, "enclosure", false)) {
            release.downloadURL = attribute(child, "url", false);
            const auto length = attribute(child, "length", false);
            // A length such as "12x" becomes 0, the same as a missing one.
            release.contentLength = length ? ReleaseFeed::decimalValue(*length).value_or(0) : 0;
            release.signature = attribute(child, "signature", true);
        }
    }
    return release;
}

} // namespace

std::optional<std::vector<UpdateRelease>> ReleaseFeed::parse(std::span<const std::uint8_t> bytes) {
    // The upper bound also keeps the narrowing of the size to int further down lossless.
    if (bytes.empty() || bytes.size() > largestFeedSize) {
        return std::nullopt;
    }
    // A static local is initialised once, even when several threads arrive together, so the
    // parser's global setup runs a single time.
    static const bool parserReady = (xmlInitParser(), true);
    (void)parserReady;
    // No network, no external subsets, no entity substitution, no error output on stderr.
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                      nullptr, nullptr, options));
    // libxml2 records a document type declaration as the internal subset, so a non-null pointer
    // means the document had one.
    if (!document || document->intSubset != nullptr) {
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !isElement(root, "rss", false)) {
        return std::nullopt;
    }
    const xmlNode* channel = nullptr;
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (isElement(child, "channel", false)) {
            channel = child;
            break;
        }
    }
    if (channel == nullptr) {
        return std::nullopt;
    }
    std::vector<UpdateRelease> releases;
    for (const xmlNode* child = channel->children; child != nullptr; child = child->next) {
        if (isElement(child, "item", false)) {
            releases.push_back(readItem(child));
        }
    }
    // A channel without items gives an empty list, which is distinct from the nothing returned for
    // a rejected document.
    return releases;
}

std::optional<std::uint64_t> ReleaseFeed::decimalValue(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    // from_chars takes no leading space or sign for an unsigned value and reports overflow as an
    // error. It stops at the first non-digit, so "43b" yields 43 with next at the b, and the
    // comparison with end rejects it.
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<UpdateRelease> ReleaseFeed::newest(const std::vector<UpdateRelease>& releases,
                                                 std::string_view operatingSystem,
                                                 std::string_view architecture) {
    std::optional<UpdateRelease> best;
    std::uint64_t bestBuild = 0;
    for (const auto& release : releases) {
        if (release.isDelta || release.operatingSystem != operatingSystem ||
            release.architecture != architecture) {
            continue;
        }
        const auto build = ReleaseFeed::decimalValue(release.buildNumber);
        // The strict comparison keeps the earlier of two items with equal builds, and testing best
        // separately lets a build of 0 be chosen. For builds "99", "x" and "100" the result is
        // 100: "x" is skipped, and numbers are compared rather than text.
        if (build && (!best || *build > bestBuild)) {
            best = release;
            bestBuild = *build;
        }
    }
    return best;
}

} // namespace slatewick::platform::update
