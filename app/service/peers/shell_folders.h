#pragma once
// The desktop's special folders by their Windows folder numbers, and the
// conversions between wide text and the program's narrow code page.

#include <string>

class SpecialFolderPath {
public:
    // Folder numbers the program asks for.
    static constexpr int kDesktop = 0x0000;
    static constexpr int kPrograms = 0x0002;
    static constexpr int kPersonal = 0x0005;
    static constexpr int kDesktopDirectory = 0x0010;
    static constexpr int kCommonPrograms = 0x0017;
    static constexpr int kCommonDesktopDirectory = 0x0019;
    static constexpr int kAppData = 0x001a;

    SpecialFolderPath();

    // The folder's path in the narrow code page, never created here; empty
    // for a folder this desktop does not have.
    std::string path(int folder) const;
    std::u16string toWide(const std::string& narrow) const;
    std::string toNarrow(const std::u16string& wide) const;
    std::string desktopPathNarrow() const { return desktopNarrow_; }
    std::u16string desktopPathWide() const { return desktopWide_; }

private:
    std::u16string desktopWide_;
    std::string desktopNarrow_;
};
