/*
 * Checks the rules that decide, from a list of archive entries alone, whether unpacking would stay
 * inside the target folder. The list is judged as a whole: one bad entry refuses it, and a link
 * affects entries both before and after it. The last test covers the path splitting, which drops
 * harmless parts and rejects paths that climb or are absolute.
 */
#include "platform/update/ArchiveEntryRules.hpp"

#include <gtest/gtest.h>

namespace slatewick::platform::update {
namespace {

using Kind = ArchiveEntry::Kind;

ArchiveEntry file(std::string path) {
    // The last field marks a hard link; the table sets it directly for its one hard link row.
    return {std::move(path), Kind::file, {}, false};
}
ArchiveEntry folder(std::string path) {
    return {std::move(path), Kind::directory, {}, false};
}
ArchiveEntry link(std::string path, std::string target) {
    return {std::move(path), Kind::symbolicLink, std::move(target), false};
}

struct EntriesCase {
    const char* name;
    std::vector<ArchiveEntry> entries;
    bool admitted;
};

TEST(ArchiveEntryRulesTest, AdmitsOnlyEntriesThatStayInTheFolder) {
    // Link targets are resolved from the link's own folder: "bin/root" to ".." ends at the top and
    // is admitted, while "up" to ".." ends one level above and is refused.
    const EntriesCase cases[] = {
        {"an ordinary release",
         {folder("./"), folder("bin/"), file("bin/slatewick-host"), folder("lib"),
          file("lib/libx.so.1"), link("lib/libx.so", "libx.so.1"), link("bin/tools", "../lib")},
         true},
        {"a link to another link", {link("a", "b"), link("b", "lib"), folder("lib")}, true},
        {"a link to the folder itself", {link("bin/root", "..")}, true},
        {"absolute path", {file("/etc/passwd")}, false},
        {"dot-dot at the start", {file("../x")}, false},
        {"dot-dot inside", {file("bin/../../x")}, false},
        {"dot-dot at the end", {folder("bin/..")}, false},
        {"empty name", {file("")}, false},
        {"a file named like the folder", {file("./")}, false},
        {"absolute link target", {link("bin/sh", "/bin/sh")}, false},
        {"link climbing out", {link("lib/up", "../../x")}, false},
        {"link climbing out from the top", {link("up", "..")}, false},
        {"empty link target", {link("x", "")}, false},
        {"link through a link out of the folder", {link("a/b", ".."), link("c", "a/b/..")}, false},
        {"link through a link, even one that stays inside",
         {link("a", "lib"), link("b", "a/x")},
         false},
        {"file written through a link", {link("bin", "lib"), file("bin/evil")}, false},
        {"file written through a link declared later", {file("bin/evil"), link("bin", ".")}, false},
        {"a file replacing a link", {link("x", "y"), file("x")}, false},
        {"hard link", {{"bin/x", Kind::file, {}, true}}, false},
        {"device or pipe", {{"dev", Kind::other, {}, false}}, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ArchiveEntryRules::admits(row.entries), row.admitted) << row.name;
    }
}

TEST(ArchiveEntryRulesTest, ComponentsDropDotsAndEmptyParts) {
    EXPECT_EQ(ArchiveEntryRules::components("./bin//x/."), (std::vector<std::string>{"bin", "x"}));
    EXPECT_EQ(ArchiveEntryRules::components("."), std::vector<std::string>{});
    // Dot-dot is rejected even where it would stay inside, as here. No value means a refused path,
    // unlike the empty list for ".", which names the folder itself.
    EXPECT_FALSE(ArchiveEntryRules::components("a/.."));
    EXPECT_FALSE(ArchiveEntryRules::components("//x"));
}

} // namespace
} // namespace slatewick::platform::update
