// Screenshot scenes of the login window (empty, filled, running, each
// failure text) and the message pop-up, for scripts/screenshots.sh.
#include "gallery.h"

#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/pages/login/login_screen.h"
#include "app/ui/pages/login/push_message.h"

#include <QLabel>
#include <QWebView>

namespace {

QWidget* filled() {
    auto* w = new LoginScreen;
    w->fillAccount(QStringLiteral("zhang.san@example.cn"), QStringLiteral("secret"));
    w->rememberButton()->setState(2);
    return w;
}

// The window after a failed attempt with that login state.
QWidget* failed(int state, const QString& webError = QString()) {
    // The cast holds because filled() creates a LoginScreen and only returns it as a QWidget.
    auto* w = static_cast<LoginScreen*>(filled());
    const QList<QLabel*> labels = w->formPanel()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // The message label is found by position: a direct child of the form whose top is at 170 or
    // further down. Text buttons are labels too and must keep their captions. If the form's layout
    // moves, 170 has to move with it, or the text lands in the wrong label or in none.
    for (QLabel* l : labels)
        if (l->geometry().top() >= 170 && !qobject_cast<C_TextButton*>(l)) l->setText(LoginScreen::failureText(state, webError));
    w->helpLink()->show();
    return w;
}

}  // namespace

GALLERY_SCENE("login_empty") { return new LoginScreen; }
GALLERY_SCENE("login_filled") { return filled(); }
GALLERY_SCENE("login_running") {
    // An attempt under way, as the window's tick sees it.
    static UiDriverManager ui;
    // Both objects are static because the window is still in use after this function returns. The
    // lambda below also relies on it, since it uses net without capturing it.
    static ManageNetObj net;
    ui.setNetObject(&net);
    net.setLoginStarted(true);
    auto* w = new LoginScreen;
    // net outlives the window, so the flag is taken back when the window goes.
    QObject::connect(w, &QObject::destroyed, [] { net.setLoginStarted(false); });
    w->fillAccount(QStringLiteral("zhang.san@example.cn"), QStringLiteral("secret"));
    const QList<QLabel*> labels = w->loggingInPanel()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // With fewer than two labels the texts stay as they are, instead of an index past the end of
    // the list.
    if (labels.size() >= 2) {
        labels[0]->setText(QStringLiteral(
            "<font color='#000000' style=' font-weight:500; font-size:14px; '>Hi,zhang.san@example.cn</font>"));
        labels[1]->setText(
            QStringLiteral("<font color='#000000' style=' font-weight:500; font-size:14px; '>您正在登录   </font>"));
    }
    return w;
}
GALLERY_SCENE("login_error_no_input") {
    auto* w = new LoginScreen;
    // Here the text comes from the window's own handling of a click with no account filled in, not
    // from failed().
    w->loginButton()->emitClicked();
    return w;
}
GALLERY_SCENE("login_error_1") { return failed(1); }
GALLERY_SCENE("login_error_2") { return failed(2); }
GALLERY_SCENE("login_error_3") { return failed(3); }
GALLERY_SCENE("login_error_4") { return failed(4); }
GALLERY_SCENE("login_error_11") { return failed(11); }
GALLERY_SCENE("login_error_13") { return failed(13); }
// Same state as the scene above, but with a web error passed along, so both forms of the text can
// be compared.
GALLERY_SCENE("login_error_13_text") { return failed(13, QStringLiteral("账号或密码不正确")); }
// -2 is none of the states shown above.
GALLERY_SCENE("login_error_other") { return failed(-2); }

GALLERY_SCENE("push_message") {
    auto* w = new PushMwssageWidget(0);
    w->setTitleText(QStringLiteral("您的打印任务《课程表.docx》已经打印完成，共 3 页，请到打印点取件。"));
    // The page is given as markup without outside images or scripts, so the picture does not
    // depend on the network.
    w->view()->setHtml(QStringLiteral(
        "<html><body style='font-family:sans-serif;margin:10px;color:#444'>"
        "<h3 style='color:#36B2E6'>今日特价</h3><p>打印纸 A4 五包装，<a href='https://www.orlane.net/ad/x'>点此查看</a>。</p>"
        "<p>新用户首单立减。</p></body></html>"));
    return w;
}
