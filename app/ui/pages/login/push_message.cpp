/*
 * Builds a small frameless window that stays on top and shows a promotion page under a title.
 * showPushPage() sets the title, picks the page by date and loads it; the view's requests then
 * pass through GuardedAccess, which tests them with isAllowedAddress(). Clicked links do not load
 * in the view but go out through Slot_OpenNewUrl(). Closing hides the window and notes the time,
 * which isPopupDue() reads to decide when to show it again.
 */
#include "app/ui/pages/login/push_message.h"

#include "app/core/processutil.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/webaddress.h"
#include "app/ui/kit/art.h"
#include "login_art.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"

#include <QBitmap>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPainter>
#include <QScreen>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <atomic>

namespace {

constexpr int kWidth = 330;
constexpr int kHeight = 390;

// Every request of the view passes here: one that leaves the operator's
// web host (or its https) is turned into a request that fails at once.
class GuardedAccess : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    std::atomic<int> blocked{0};

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        if (PushMwssageWidget::isAllowedAddress(request.url(), QUrl(webaddr::baseAddress())))
            return QNetworkAccessManager::createRequest(op, request, data);
        ++blocked;
        // The caller must still get a reply object, so the request goes on with an empty address,
        // which Qt answers with an error. The body is dropped too.
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), nullptr);
    }
};

QRegion roundedMask(const QSize& size, int radius) {
    QBitmap bitmap(size);
    // Bits left at color0 stay outside the region and those painted color1 form it, so the bitmap
    // must be cleared before the rectangle is drawn.
    bitmap.fill(Qt::color0);
    QPainter p(&bitmap);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(QRect(QPoint(0, 0), size), radius, radius);
    return QRegion(bitmap);
}

}  // namespace

PushMwssageWidget::PushMwssageWidget(int mode, QWidget* parent) : QWidget(parent), modeValue(mode) {
    kit::initArt();
    loginui::initArt();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) desktopArea = screen->availableGeometry();
    setFixedSize(kWidth, kHeight);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Orlane_打印消息"));
    setWindowIcon(QIcon(QStringLiteral(":/images/OL/logo_orlane.png")));
    // With a work area of 1920 by 1040 starting at 0,0 this gives 1582, 642, which leaves 8 pixels
    // free at the right and at the bottom.
    move(desktopArea.width() - kWidth - 8, desktopArea.height() - kHeight - 8);
    setMask(roundedMask(size(), 3));

    frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("pushFrame"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("background:rgb(255,248,242);border:1px solid gray;border-radius:3px"));
    frame->setGeometry(0, 0, kWidth, kHeight);

    headBar = new QWidget(frame);
    headBar->setAttribute(Qt::WA_StyledBackground);
    headBar->setStyleSheet(QStringLiteral(
        "background:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0.2 rgba(54,178,230,230), stop:1 "
        "rgba(255,255,255,1));border:0px;border-top-left-radius:3px;border-top-right-radius:3px;"));
    headLabel = new QLabel(QStringLiteral("Orlane打印消息："), headBar);
    headLabel->setStyleSheet(QStringLiteral("background-color:transparent;color:rgb(68,68,68);border:0px;"));
    closeBtn = new My_button(2, headBar);
    closeBtn->setImage(QStringLiteral(":/images/OL/common/btn_close_window_2.png"));
    closeBtn->setFixedSize(30, 25);
    auto* headLayout = new QHBoxLayout(headBar);
    headLayout->setContentsMargins(8, 0, 2, 0);
    headLayout->addWidget(headLabel, 1);
    headLayout->addWidget(closeBtn);

    titleLabel = new QLabel(frame);
    titleLabel->setFixedSize(kWidth - 4, 40);
    titleLabel->setStyleSheet(
        QStringLiteral("color:rgb(68,68,68);border:0px;border-bottom:1px solid rgb(168,168,168);"));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    titleLabel->setWordWrap(true);
    // A service text: shown as text, never as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(QStringLiteral("目前没有任何打印消息。"));

    webView = new QWebView(frame);
    webView->setStyleSheet(QStringLiteral("border:0px;"));
    // Set before the first load, so that no page request goes through the default manager. The
    // page is its parent and deletes it.
    webView->page()->setNetworkAccessManager(new GuardedAccess(webView->page()));
    // The page then emits linkClicked instead of following a link itself; without this
    // Slot_OpenNewUrl() would not be called.
    webView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    QWebSettings* s = webView->settings();
    s->setAttribute(QWebSettings::PluginsEnabled, false);
    s->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebSettings::JavaEnabled, false);

    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(2, 0, 2, 2);
    grid->setSpacing(0);
    headBar->setFixedHeight(28);
    grid->addWidget(headBar, 0, 0);
    grid->addWidget(titleLabel, 1, 0);
    grid->addWidget(webView, 2, 0);

    connect(closeBtn, &My_button::clicked, this, &PushMwssageWidget::slot_btn_close);
    connect(webView->page(), &QWebPage::linkClicked, this, &PushMwssageWidget::Slot_OpenNewUrl);
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->registerWindow(this, UiDriverManager::kPushWindow);
}

// Tests host, scheme and port, not the path. An address with no host, as a data: address has,
// fails at the first line.
bool PushMwssageWidget::isAllowedAddress(const QUrl& url, const QUrl& base) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0) return false;
    const QString scheme = url.scheme().toLower();
    const QString baseScheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return baseScheme != QLatin1String("https") || url.port(443) == base.port(443);
    // Plain http only to a stand-in on this machine, named by its address.
    const QHostAddress address(url.host());
    return scheme == QLatin1String("http") && baseScheme == QLatin1String("http") && !address.isNull() &&
           address.isLoopback() && url.port(80) == base.port(80);
}

// Before 11 November 2014 the two pages alternate by day: 10 November is Julian day 2456972, even,
// so page 1; 9 November is odd, so page 2. From the 11th on it is always page 2.
QString PushMwssageWidget::pageFor(const QDate& today) {
    if (today < QDate(2014, 11, 11) && today.toJulianDay() % 2 == 0) return webaddr::promotionPage1();
    return webaddr::promotionPage2();
}

void PushMwssageWidget::showPushPage(const QString& title) {
    setTitleText(title);
    webView->load(QUrl(pageFor(kit::clock().now().date())));
    showNormal();
}

void PushMwssageWidget::setTitleText(const QString& title) {
    QString text = title;
    // This removes the two characters backslash and r as they stand in the text, not a carriage
    // return; the next line does the same for backslash and n. Real line breaks stay.
    text.remove(QStringLiteral("\\r"));
    text.remove(QStringLiteral("\\n"));
    // Measured after the removals: 50 characters stay whole, while 51 become the first 50 plus
    // three dots, 53 in all.
    if (text.size() > 50) text = text.left(50) + QStringLiteral("...");
    titleLabel->setText(text);
}

QString PushMwssageWidget::titleText() const { return titleLabel->text(); }

int PushMwssageWidget::blockedRequests() const {
    auto* access = dynamic_cast<GuardedAccess*>(webView->page()->networkAccessManager());
    return access ? access->blocked.load() : 0;
}

void PushMwssageWidget::isPopupDue() {
    // Despite its name this returns nothing and shows the window itself. It needs at least one
    // close, and more than 600 whole seconds since the last: 600 is too early, 601 is enough. The
    // page is not loaded again.
    if (closes >= 1 && lastClose.secsTo(kit::clock().now()) > 600) showNormal();
}

void PushMwssageWidget::slot_btn_close() {
    ++closes;
    lastClose = kit::clock().now();
    hide();
}

void PushMwssageWidget::Slot_OpenNewUrl(const QUrl& url) {
    // Other schemes, such as mailto or file, are dropped without a message. The host is not
    // compared here, so a link may lead to another site.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) openWebPageUrl(url);
}
