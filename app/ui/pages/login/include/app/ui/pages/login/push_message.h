#pragma once
// The message pop-up: a small frameless window on top, in the lower right
// corner, with a print message's title and a page of the operator's web
// site below it. Closing hides it; a later notice shows it again only when
// ten minutes have passed since the last close. It registers with the UI
// driver under id 6.
//
// The embedded view loads only from the operator's web host, over https
// (plain http only when that host is a literal loopback address, a stand-in
// on this machine); plugins and script-opened windows are off, and a link
// click never navigates the view: an http(s) address goes to the default
// browser, anything else is dropped.
#include "app/driver/views.h"

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>

class My_button;
class QLabel;
class QWebView;

class PushMwssageWidget : public QWidget, public views::PushMessageWindow {
    Q_OBJECT
public:
    explicit PushMwssageWidget(int mode, QWidget* parent = nullptr);

    Q_INVOKABLE void showPushPage(const QString& title) override;
    Q_INVOKABLE void setTitleText(const QString& title) override;
    Q_INVOKABLE void isPopupDue() override;

    // Whether the view may load this address: the web host of `base`, over
    // https, or over http when that host is a literal loopback address.
    static bool isAllowedAddress(const QUrl& url, const QUrl& base);
    // The page a notice shows on the given day.
    static QString pageFor(const QDate& today);

    QString titleText() const;
    QWebView* view() const { return webView; }
    int closeCount() const { return closes; }
    int blockedRequests() const;

public slots:
    void slot_btn_close();
    void Slot_OpenNewUrl(const QUrl& url);

private:
    QRect desktopArea;
    QDateTime lastClose;
    int closes = 0;
    int modeValue;
    QWidget* frame = nullptr;
    QWidget* headBar = nullptr;
    QLabel* headLabel = nullptr;
    My_button* closeBtn = nullptr;
    QLabel* titleLabel = nullptr;
    QWebView* webView = nullptr;
};
