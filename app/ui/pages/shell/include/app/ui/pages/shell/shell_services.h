#pragma once
// What the shell's parts share: the pages of the middle area by page number
// (the program's composition root says how each is made; a page without a
// maker shows an empty page that says so), the links the shell opens, and
// the values the operator sets (contact group, outside forums, donations).
#include <QString>

#include <functional>

class QWidget;

namespace shell {

// Page numbers of the middle area.
constexpr int kPrintPage = 1, kJoinSetupPage = 2, kCommunityPage = 3, kServerPage = 101;

// Makes a page with the middle area as its parent.
using PageMaker = std::function<QWidget*(QWidget* parent)>;
void setPageMaker(int page, PageMaker make);  // an empty maker removes it
PageMaker pageMaker(int page);
// The community page's maker (the shell's own page).
void registerOwnPages();

// Opens a web address in the browser; anything but http(s) is refused.
bool openLink(const QString& address);

// Operator values.
QString contactGroupNumber();
struct ForumLink {
    QString address;
    QString caption;
};
ForumLink outsideForum(int index);  // 1 to 3
QString donationText();

}  // namespace shell
