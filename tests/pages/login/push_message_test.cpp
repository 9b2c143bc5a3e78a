// The message pop-up: its page from the web stand-in, what the view may
// load, where a link click goes, the title and when a notice shows the
// window again.

#include "login_fixture.h"

#include "app/ui/kit/seams.h"
#include "app/data/webaddress.h"
#include "app/ui/pages/login/push_message.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <thread>

namespace {

using logintest::waitUntil;

class PushWindow : public logintest::Program {
protected:
    void SetUp() override {
        logintest::Program::SetUp();
        const std::string port = std::to_string(web.port());
        standin::WebReply page;
        page.contentType = "text/html; charset=utf-8";
        // The three links are stacked 40-pixel blocks, so each has a rectangle of its own to
        // click. Both pictures point at the same server and port, once by name and once by
        // address, so a picture that gets through is recorded under its own path.
        page.body = "<html><body style='margin:0'>"
                    "<a id='shop' href='https://shop.example.com/item?id=1' style='display:block;height:40px'>shop</a>"
                    "<a id='ftp' href='ftp://files.example.com/x' style='display:block;height:40px'>ftp</a>"
                    "<a id='near' href='/ad/other' style='display:block;height:40px'>near</a>"
                    "<img src='http://localhost:" + port + "/tracker.png'>"
                    "<img src='http://127.0.0.1:" + port + "/own.png'>"
                    "</body></html>";
        web.script("/ad/taobao/tejia", page);
        kit::setClock(&clock);
    }
    // The clock is a member of this fixture, so the global pointer to it is cleared before the
    // fixture goes away.
    void TearDown() override {
        kit::setClock(nullptr);
        logintest::Program::TearDown();
    }
    // The element's position in the page serves as the position in the view, which holds only
    // while the page is not scrolled. A missing id ends just this helper, not the calling test.
    void click(QWebView* view, const char* id) {
        const QWebElement e = view->page()->mainFrame()->findFirstElement(QString("#") + id);
        ASSERT_FALSE(e.isNull()) << id;
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, e.geometry().center());
    }
    size_t requestsFor(const std::string& path) const { return webPath(path).size(); }

    // For this date `pageFor` gives ad/taobao/tejia, the path scripted in the set-up.
    kit::ManualClock clock{QDateTime(QDate(2026, 5, 4), QTime(9, 0))};
};

TEST_F(PushWindow, LoadsTheOperatorsPageAndHandsLinksToTheBrowser) {
    ui.showPushWindow(QStringLiteral("打印完成"));
    PushMwssageWidget* w = session->pushWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ui.window(UiDriverManager::kPushWindow), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->titleText(), QStringLiteral("打印完成"));
    QSignalSpy loaded(w->view(), &QWebView::loadFinished);
    ASSERT_TRUE(loaded.wait(15000) || loaded.count() > 0);
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(requestsFor("/ad/taobao/tejia"), 1u);

    // Only the operator's host by its address: the picture from a name is
    // never fetched, the one from the host is.
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/own.png") == 1; }, 5000));
    // A zero means something only after own.png has arrived; before that, it could just mean that
    // no picture had been requested yet.
    EXPECT_EQ(requestsFor("/tracker.png"), 0u);
    EXPECT_GE(w->blockedRequests(), 1);

    const QUrl page = w->view()->url();
    click(w->view(), "shop");
    click(w->view(), "ftp");
    click(w->view(), "near");
    // Three clicks, two openings: the ftp link is dropped. The extra event round gives a wrongly
    // opened third address a chance to show up before the whole list is compared.
    ASSERT_TRUE(waitUntil([&] { return opened.size() >= 2; }, 3000));
    QCoreApplication::processEvents();
    const QList<QUrl> expected = {QUrl("https://shop.example.com/item?id=1"),
                                  QUrl(QString::fromStdString(web.baseUrl()) + "ad/other")};
    EXPECT_EQ(opened, expected);
    // The view itself never navigates.
    EXPECT_EQ(w->view()->url(), page);
    EXPECT_EQ(requestsFor("/ad/other"), 0u);
}

TEST_F(PushWindow, ALaterNoticeShowsTheWindowOnlyTenMinutesAfterItWasClosed) {
    ui.showPushWindow(QStringLiteral("one"));
    PushMwssageWidget* w = session->pushWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/ad/taobao/tejia") == 1; }, 5000));
    // Not closed yet: a second notice changes only the title.
    w->hide();
    // A plain hide() does not pass through `slot_btn_close`, so it counts as no closing; the count
    // is still 1 after the real one below.
    ui.showPushWindow(QStringLiteral("two"));
    EXPECT_EQ(w->titleText(), "two");
    EXPECT_TRUE(w->isHidden());

    w->show();
    w->slot_btn_close();
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(w->closeCount(), 1);
    // Exactly 600 s after closing is still too early; the next step, at 601 s, shows the window.
    clock.advance(600 * 1000);
    ui.showPushWindow(QStringLiteral("three"));
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(w->titleText(), "three");
    clock.advance(1000);
    ui.showPushWindow(QStringLiteral("four"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(session->pushWindow(), w);  // the same window, never a second one
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(requestsFor("/ad/taobao/tejia"), 1u);  // the page is not reloaded
}

TEST_F(PushWindow, TheSignalReachesTheWindowFromAnotherThread) {
    // Widgets belong to the GUI thread, which join() blocks until the emit has returned, so the
    // window is waited for instead of expected at once.
    std::thread([this] { emit ui.signal_CallPushWidget(QStringLiteral("from a sender")); }).join();
    ASSERT_TRUE(waitUntil([&] { return session->pushWindow() != nullptr; }, 3000));
    EXPECT_EQ(session->pushWindow()->titleText(), "from a sender");
}

TEST(PushTitle, LineBreakMarksGoAndLongTitlesAreCut) {
    PushMwssageWidget w(0);
    struct Case {
        QString title, shown;
    };
    // A character of three UTF-8 bytes, so a limit counted in bytes would cut this title too
    // early.
    const QString fifty(50, QChar(0x5b57));
    // The marks are a written backslash and letter, not control characters, and they go before the
    // length is measured. In the last row "a" plus 50 characters makes 51, so the first 50 stay
    // ("a" and 49) and the dots follow.
    const Case cases[] = {
        {fifty, fifty},
        {fifty + "x", fifty + "..."},
        {"a\\r\\nb\\nc", "abc"},
        {"a\\r\\n" + fifty, fifty.left(49).prepend("a") + "..."},
    };
    for (const Case& c : cases) {
        w.setTitleText(c.title);
        EXPECT_EQ(w.titleText(), c.shown) << c.title.toStdString();
    }
}

TEST(PushAddress, OnlyTheOperatorsHostOverHttpsOrALoopbackStandIn) {
    const QUrl https("https://www.orlane.net/");
    const QUrl standIn("http://127.0.0.1:8080/");
    struct Case {
        const char* url;
        const QUrl& base;
        bool allowed;
    };
    const Case cases[] = {
        {"https://www.orlane.net/ad/taobao", https, true},
        {"https://WWW.ORLANE.NET/x.png", https, true},
        {"http://www.orlane.net/ad/taobao", https, false},
        {"https://www.orlane.net:8443/x", https, false},
        {"https://evil.example/x", https, false},
        {"https://www.orlane.net.evil.example/x", https, false},
        {"ftp://www.orlane.net/x", https, false},
        {"http://127.0.0.1:8080/ad", standIn, true},
        {"http://127.0.0.1:9090/ad", standIn, false},
        {"http://localhost:8080/ad", standIn, false},
        {"https://127.0.0.1:8080/ad", standIn, true},
        {"about:blank", standIn, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PushMwssageWidget::isAllowedAddress(QUrl(c.url), c.base), c.allowed) << c.url;
    // A base address by name over plain http allows nothing over http.
    EXPECT_FALSE(PushMwssageWidget::isAllowedAddress(QUrl("http://stand.in/x"), QUrl("http://stand.in/")));
}

TEST(PushPage, TheEarlierPromotionOnlyOnEvenDaysBeforeItsEnd) {
    const QString base = webaddr::baseAddress();
    struct Case {
        QDate day;  // Julian day parity in the comment
        const char* path;
    };
    // November 11 has an odd Julian day (2456973) and would be refused by parity alone; the even
    // 12th (2456974) is the row that proves the end date counts.
    const Case cases[] = {
        {QDate(2014, 11, 10), "ad/taobao"},        // even, before the end
        {QDate(2014, 11, 9), "ad/taobao/tejia"},   // odd
        {QDate(2014, 11, 11), "ad/taobao/tejia"},  // the end itself
        {QDate(2014, 11, 12), "ad/taobao/tejia"},  // even, after the end
        {QDate(2026, 5, 4), "ad/taobao/tejia"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PushMwssageWidget::pageFor(c.day), base + c.path) << c.day.toString().toStdString();
}

}  // namespace
