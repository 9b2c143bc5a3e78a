/*
 * Builds a frameless splash-like window that fades out and closes itself, plus the look of a
 * read-only table. The constructor lays shadowed text labels over a background picture, records
 * the start time and starts a repeating timer. Each tick calls fadeStep, which works out the
 * opacity from that start time until the fade ends.
 */
#include "app/earlier/browser/about_page.h"

#include "app/core/settings.h"
#include "app/earlier/browser/art.h"
#include "app/earlier/controls/small_frames.h"
#include "app/ui/kit/seams.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>

namespace {

// The maker's name as the page shows it.
const char kMaker[] = "Orlane";

// The text is inserted as rich text, so a character such as < in it would be read as markup.
QString white(const QString& text) {
    return QStringLiteral("<font color='#fafafa' style=' font-weight:600; font-size:12px; '>") + text +
           QStringLiteral("</font>");
}

QString grey(const QString& text) {
    return QStringLiteral("<font color='#8e8e8e' style=' font-weight:600; font-size:12px; '>") + text +
           QStringLiteral("</font>");
}

constexpr int kFadeStepMs = 40;

}  // namespace

// Takes the four digits from the hundred-thousands down to the hundreds and joins them with dots:
// 123456 gives V1.2.3.4. The last two digits are dropped, as is anything above the sixth.
QString DV_About::versionText(int n) {
    QString text = QStringLiteral("V");
    for (int place : {100000, 10000, 1000, 100}) {
        if (place != 100000) text += QLatin1Char('.');
        text += QString::number(n / place % 10);
    }
    return text;
}

DV_About::DV_About(QWidget* parent) : QWidget(parent) {
    earlier::browser::initArt();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(464, 310);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    background_ = new QLabel;
    background_->setFixedSize(464, 310);
    background_->setPixmap(QPixmap(QStringLiteral(":/images/sys_loading.png")));
    // Adding the label to the grid makes it a child of this window. It comes before the text
    // labels, which therefore stack above it.
    grid->addWidget(background_, 0, 0);

    const QString version = versionText(DV_Stting().versionNumber);
    struct Text {
        QString text;
        int x, y;
    } texts[] = {
        {QStringLiteral("Harnel"), 37, 206},
        {version, 137, 206},
        {QString::fromLatin1(kMaker), 37, 232},
        {QStringLiteral("出品"), 137, 232},
    };
    for (const Text& t : texts) {
        // The grey copy one pixel right and up, over the white one.
        auto* under = new QLabel(white(t.text), this);
        under->setGeometry(t.x, t.y, 150, 25);
        auto* over = new QLabel(grey(t.text), this);
        over->setGeometry(t.x + 1, t.y - 1, 150, 25);
        labels_ << under << over;
    }

    setWindowOpacity(1.0);
    // The fade counts from construction, not from the moment the window is shown.
    started_ = kit::clock().now();
    timer_ = kit::clock().startTimer(this, kFadeStepMs, true, [this] { fadeStep(); });
}

void DV_About::fadeStep() {
    // Opacity follows the elapsed time rather than a count of ticks, so late ticks don't lengthen
    // the fade. Halfway through kFadeMs it is 0.5.
    const qint64 elapsed = started_.msecsTo(kit::clock().now());
    if (elapsed < kFadeMs) {
        setWindowOpacity(1.0 - static_cast<double>(elapsed) / kFadeMs);
        return;
    }
    kit::clock().stopTimer(timer_);
    timer_ = 0;
    setWindowOpacity(0.0);
    close();
}

TR_QTableView::TR_QTableView() {
    setStyleSheet(QStringLiteral("background-color: rgb(238, 238, 238);margin:0;border:0;padding:0;"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setUpdatesEnabled(true);
    verticalHeader()->hide();
    setShowGrid(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The view doesn't take ownership of a delegate, so the table is passed as its parent to have
    // it freed.
    setItemDelegate(new NoFocusDelegate(this));
    horizontalHeader()->setStretchLastSection(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnWidth(0, 300);
    setFocusPolicy(Qt::NoFocus);
}
