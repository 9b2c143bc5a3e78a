// Gallery scene of the earlier frameless form and the text, message and card
// widgets, each in its states. The windows among them are laid into the sheet
// as plain widgets so that one picture shows them all.
#include "app/earlier/forms/frameless_form.h"
#include "app/earlier/forms/message_widgets.h"
#include "gallery.h"
#include "sheet.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

class SampleForm : public DV_From {
public:
    // text is initialised after the DV_From base and before the body runs, so buildContent() can
    // read it here. The call belongs in this constructor because a virtual call made inside the
    // base constructor would not reach this override.
    SampleForm(int type, const QString& title, const QString& text) : DV_From(240, 140, nullptr, type), text(text) {
        setTitle(title);
        buildContent();
        // Replaces the whole set of window flags, so the form can sit inside the sheet as a child
        // instead of opening as its own window.
        setWindowFlags(Qt::Widget);
    }

protected:
    void buildContent() override {
        auto* box = new QVBoxLayout(contentArea);
        box->setContentsMargins(12, 8, 12, 8);
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        box->addWidget(label);
        box->addStretch(1);
    }

private:
    QString text;
};

// Passes the value on unchecked, so the scene can ask for values outside 0 to 100, such as -5 and
// 150.
C_Schedule* schedule(int value) {
    auto* bar = new C_Schedule;
    bar->setValue(value);
    return bar;
}

// state 0 leaves the card deselected, 1 adds the hover picture and 2 selects it. Another number
// gives the same card as 0.
C_select_card* card(const QString& text, int state) {
    auto* c = new C_select_card(nullptr, 1);
    c->setLabelText(text);
    c->deselect();
    if (state == 1) {
        // There is no real pointer over the card, so the hover is produced by an Enter event.
        // sendEvent() delivers it before returning, which lets the event live on the stack.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(c, &enter);
    } else if (state == 2) {
        c->select();
    }
    return c;
}

QWidget* notice(const QString& text) {
    auto* n = new C_showMessage;
    // Done before popUp() because changing the window flags hides a widget that is already
    // showing.
    n->setWindowFlags(Qt::Widget);
    n->popUp(text);
    // Its mask fits the size it took for the text; the sheet keeps that size.
    n->setFixedWidth(n->width());
    return n;
}

}  // namespace

GALLERY_SCENE("earlier_forms") {
    auto* sheet = new gallery::Sheet(QStringLiteral("早期窗体与提示 · Earlier forms and notices"));
    sheet->addRow("DV_From", {{new SampleForm(1, QStringLiteral("设置"), QStringLiteral("类型 1：标题栏可拖动，关闭即关")),
                               "type 1, titled"},
                              {new SampleForm(3, QString(), QStringLiteral("类型 3：关闭时渐隐，标题栏为空")),
                               "type 3"}});
    sheet->addRow("C_Schedule", {{schedule(-5), "-5"}, {schedule(5), "5"}, {schedule(50), "50"}, {schedule(150), "150"}});
    sheet->addRow("C_select_card", {{card(QStringLiteral("选项A"), 0), "normal"},
                                    {card(QStringLiteral("黑白打印"), 1), "hover"},
                                    {card(QStringLiteral("彩色打印"), 2), "selected"}});
    auto* edit = new C_DVTextEdit;
    edit->setFixedSize(200, 56);
    edit->setPlainText(QStringLiteral("按 Ctrl+Enter 发送消息"));
    auto* box = new C_RightMsg;
    box->setWindowFlags(Qt::Widget);
    // Comes after the flag change, which would hide the box again. A child hidden explicitly stays
    // hidden when its parent is shown, so the sheet alone would not reveal it.
    box->show();
    sheet->addRow("Messages", {{notice(QStringLiteral("共享成功")), "C_showMessage"},
                               {notice(QStringLiteral("已取消共享该文件夹")), "C_showMessage, longer"},
                               {edit, "C_DVTextEdit"},
                               {box, "C_RightMsg"}});
    return sheet;
}
