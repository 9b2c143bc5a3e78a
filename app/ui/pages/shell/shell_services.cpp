/*
 * Keeps one table from page number to the function that builds that page, and opens web links that
 * pass a check. The table starts empty, so pageMaker returns an empty maker until setPageMaker has
 * stored one for that number. The other functions return fixed contact, forum and donation texts.
 */
#include "app/ui/pages/shell/shell_services.h"

#include "app/core/processutil.h"
#include "app/ui/pages/shell/community_page.h"

#include <QUrl>

#include <map>

namespace shell {

namespace {
std::map<int, PageMaker>& makers() {
    // Built on first call, so a registration during static initialisation finds a constructed map.
    static std::map<int, PageMaker> m;
    return m;
}
}  // namespace

void setPageMaker(int page, PageMaker make) {
    if (make) {
        makers()[page] = std::move(make);
    } else {
        makers().erase(page);
    }
}

PageMaker pageMaker(int page) {
    auto it = makers().find(page);
    return it == makers().end() ? PageMaker() : it->second;
}

void registerOwnPages() {
    setPageMaker(kCommunityPage, [](QWidget* parent) { return new AppuiMainPageBBS(parent); });
}

bool openLink(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Text without a scheme, such as "example.com", parses with an empty host and is refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return openWebPageUrl(url);
}

QString contactGroupNumber() { return QStringLiteral("305100518"); }

ForumLink outsideForum(int index) {
    switch (index) {
    case 1:
        return {QStringLiteral("https://tieba.baidu.com/f?kw=orlane"), QStringLiteral("<u>Orlane打印吧</u>")};
    case 2:
        return {QStringLiteral("https://tieba.baidu.com/f?kw=%E6%89%93%E5%8D%B0%E6%9C%BA"),
                QStringLiteral("<u>打印机吧</u>")};
    // Every index but 1 and 2 lands here, negative ones included.
    default:
        return {QStringLiteral("https://bbs.zol.com.cn/"), QStringLiteral("<u>中关村办公设备论坛</u>")};
    }
}

QString donationText() {
    return QStringLiteral(
        "Orlane是永久免费软件，为了维持服务器运转和进一步开发，希望能得到您的帮助。"
        "捐助请转账至支付宝账户 donate@orlane.net；捐助者可加技术支持QQ 305100519，我们优先为您解决问题。");
}

}  // namespace shell
