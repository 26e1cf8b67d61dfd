#pragma once

#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace slatewick::platform::events::gnome {

// The keyboard layout the desktop types with, to tell which characters it can type at all:
// the compositor drops a key symbol its layout lacks without a word, so we ask first.
class LayoutKeymap {
public:
    // The first layout of the desktop's input sources (the GNOME setting the compositor builds
    // its keymap from), else the system's default layout.
    static LayoutKeymap ofDesktop();
    // Throws std::runtime_error when the layout does not compile.
    LayoutKeymap(const std::string& layout, const std::string& variant);
    ~LayoutKeymap();
    LayoutKeymap(LayoutKeymap&& other) noexcept;
    LayoutKeymap& operator=(LayoutKeymap&&) = delete;
    LayoutKeymap(const LayoutKeymap&) = delete;

    // Whether some key of the first group types the symbol at a level whose modifiers the
    // layout can press.
    bool types(std::uint32_t keysym) const;
    // The layout's own name ("English (US)"), for messages about what it cannot type.
    const std::string& name() const { return name_; }

private:
    bool findAtLevel(std::uint32_t keysym, std::uint32_t pressable, bool firstLevelOnly) const;

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::string name_;
};

// The key symbol of a Unicode code point (Latin-1 as itself, the rest in the Unicode range of
// symbols).
std::uint32_t keysymForCodePoint(char32_t codePoint);

} // namespace slatewick::platform::events::gnome
