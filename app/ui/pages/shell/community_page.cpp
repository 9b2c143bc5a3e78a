/*
 * Builds the community page: links to the program's own forum, links to outside forums and a text
 * about donations, stacked in panels with separators between them. Each link button carries its
 * address and opens it through the shell services when clicked. The addresses, captions and
 * donation text are fetched once, in the constructor, so a later change to them does not reach a
 * page that already exists.
 */
#include "app/ui/pages/shell/community_page.h"

#include "app/core/widgetutil.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/webaddress.h"
#include "app/ui/pages/shell/shell_services.h"

#include <QGridLayout>
#include <QLabel>

C_TextButton_BBS::C_TextButton_BBS(const QString& link, QWidget* parent) : C_TextButton_A(parent), link(link) {
    // Connects the base class's signal to this object's own slot, so a creator only has to supply
    // the address and needs no connection of its own.
    connect(this, &C_TextButton::clicked, this, &C_TextButton_BBS::slot_clicked_btn_bbs);
}

void C_TextButton_BBS::slot_clicked_btn_bbs() { shell::openLink(link); }

AppuiMainPageBBS::AppuiMainPageBBS(QWidget* parent) : QWidget(nullptr) {
    (void)parent;  // the middle area's layout adopts the page
    // The panels and separators start without a parent and get this page as parent when they are
    // added to its grid at the end.
    ownPanel = new QWidget;
    ownPanel->setFixedHeight(220);
    outsidePanel = new QWidget;
    outsidePanel->setFixedHeight(220);
    donationPanel = new QWidget;
    donationPanel->setFixedHeight(60);
    const QString separatorSheet =
        QStringLiteral("border-top:1px solid rgb(125,125,125);border-bottom:1px solid rgb(255,255,255);");
    topSeparator = new QWidget;
    topSeparator->setFixedHeight(2);
    topSeparator->setStyleSheet(separatorSheet);
    bottomSeparator = new QWidget;
    bottomSeparator->setFixedHeight(2);
    bottomSeparator->setStyleSheet(separatorSheet);
    // A plain QWidget draws its style sheet's border only with this set.
    topSeparator->setAttribute(Qt::WA_StyledBackground);
    bottomSeparator->setAttribute(Qt::WA_StyledBackground);

    const QString base = webaddr::baseAddress();
    // Panels have no layout, so each link is placed by its x and y inside the panel. The first
    // link stands at x 30 and the two smaller ones below it at x 50, which indents them by 20.
    auto makeLink = [](QWidget* panel, const QString& address, const QString& caption, const char* sheet, int x,
                       int y) {
        auto* link = new C_TextButton_BBS(address, panel);
        link->setFixedWidth(150);
        link->setText(caption);
        link->setStyleSheet(QString::fromLatin1(sheet));
        link->move(x, y);
        return link;
    };
    const char* ownBig = "color:rgb(98,144,234);font:14px;";
    const char* ownSmall = "color:rgb(98,144,234);font:12px;";
    const char* outside = "color:rgb(58,58,58);font:14px;";
    forumLink = makeLink(ownPanel, base + QStringLiteral("bbs/"), QStringLiteral("<u>Orlane官方BBS</u>"), ownBig, 30, 30);
    guideLink = makeLink(ownPanel, base + QLatin1String(webaddr::kForumTopic1), QStringLiteral("<u>Orlane软件使用说明</u>"),
                         ownSmall, 50, 60);
    faqLink = makeLink(ownPanel, base + QLatin1String(webaddr::kForumTopic2),
                       QStringLiteral("<u>Orlane软件常见错误处理</u>"), ownSmall, 50, 90);
    // Held in named values so that address and caption of one forum come from the same call.
    const shell::ForumLink f1 = shell::outsideForum(1), f2 = shell::outsideForum(2), f3 = shell::outsideForum(3);
    outsideLink1 = makeLink(outsidePanel, f1.address, f1.caption, outside, 30, 30);
    outsideLink2 = makeLink(outsidePanel, f2.address, f2.caption, outside, 30, 60);
    outsideLink3 = makeLink(outsidePanel, f3.address, f3.caption, outside, 30, 90);

    donationText = new QLabel(donationPanel);
    donationText->setStyleSheet(QStringLiteral("color:rgb(48,92,180);font:14px;"));
    // Lets the user select and copy parts of the text with the mouse.
    donationText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    donationText->setWordWrap(true);
    // Ends at y 55, inside the panel's fixed height of 60. Longer text wraps within these 50
    // pixels, and the panel does not grow with it.
    donationText->setGeometry(30, 5, 830, 50);
    donationText->setText(shell::donationText());

    pageGrid = new QGridLayout;
    zeroGridLayoutMargins(pageGrid);
    setLayout(pageGrid);
    for (int row = 0; row <= 5; ++row) pageGrid->setRowStretch(row, 0);
    // Row 6 holds no widget and takes all spare height, which keeps the panels together at the
    // top. Their fixed heights add up to 220 + 2 + 220 + 2 + 60 = 504.
    pageGrid->setRowStretch(6, 1);
    pageGrid->addWidget(ownPanel, 0, 0);
    pageGrid->addWidget(topSeparator, 1, 0);
    pageGrid->addWidget(outsidePanel, 2, 0);
    pageGrid->addWidget(bottomSeparator, 3, 0);
    pageGrid->addWidget(donationPanel, 4, 0);

    if (UiDriverManager* ui = UiDriverManager::instance()) ui->registerWindow(this, UiDriverManager::kCommunityPage);
}

// Gives the links in the order they appear on the page, from top to bottom: first the program's
// own, then the outside ones.
QList<C_TextButton_BBS*> AppuiMainPageBBS::links() const {
    return {forumLink, guideLink, faqLink, outsideLink1, outsideLink2, outsideLink3};
}

void AppuiMainPageBBS::slot_refresh() {}
