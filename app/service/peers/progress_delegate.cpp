/*
 * Draws column 3 of an item view as a progress bar while the delegate is enabled, with
 * progressOption turning the index's data roles into the style option that paint hands to the
 * application style.
 */
#include "app/service/peers/progress_delegate.h"

#include <QApplication>
#include <QStyle>

DelReconQueue::DelReconQueue(int enabled, QObject* parent) : QStyledItemDelegate(parent), enabled_(enabled) {}

QStyleOptionProgressBar DelReconQueue::progressOption(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const unsigned percent = index.data(2000).toUInt();
    const unsigned hundredths = index.data(2001).toUInt();
    const unsigned state = index.data(2100).toUInt();
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(0, 7, 0, -5);
    bar.textVisible = true;
    bar.minimum = 0;
    if (state == 1200) {
        // With minimum and maximum both 0, Qt styles draw a busy bar without a percentage.
        bar.maximum = 0;
        bar.progress = -1;
        bar.text = QStringLiteral("进行中");
    } else {
        bar.maximum = 100;
        bar.progress = static_cast<int>(percent);
        // At zero percent the text shows hundredths instead, so a value of 5 gives "0.05%".
        bar.text = percent != 0 ? QStringLiteral("%1%").arg(percent)
                                : QStringLiteral("0.%1%").arg(hundredths, 2, 10, QChar('0'));
    }
    return bar;
}

void DelReconQueue::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != 3 || enabled_ == 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStyleOptionProgressBar bar = progressOption(option, index);
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
}
