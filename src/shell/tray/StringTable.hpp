#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::shell {

// The program's own texts (menus, tray, pane titles) by key, in English or German, chosen by
// the user's preferred languages. A key missing from the table shows as the key itself.
class StringTable {
public:
    // The first preferred language the program speaks; English when none.
    static StringTable forLanguages(const std::vector<std::string>& preferred);
    // LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, as the C library reads them.
    static std::vector<std::string> preferredLanguages();

    const std::string& language() const { return language_; }
    std::string text(std::string_view key) const;
    // The text with its "%s" replaced by `argument` (the argument is never read as a format).
    std::string format(std::string_view key, std::string_view argument) const;

private:
    StringTable(std::string language, const std::map<std::string_view, std::string_view>& table)
        : language_(std::move(language)), table_(&table) {}

    std::string language_;
    const std::map<std::string_view, std::string_view>* table_;
};

} // namespace slatewick::shell
