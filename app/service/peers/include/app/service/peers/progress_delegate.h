#pragma once
// A progress bar in column 3 of the transfer table, drawn from the cell's
// data: role 2000 the percent, 2001 the hundredths, 2100 the state (1200 a
// transfer still starting). With its switch at 0 it paints like its base.

#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>

class DelReconQueue : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DelReconQueue(int enabled, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The bar paint() draws for a cell of column 3.
    static QStyleOptionProgressBar progressOption(const QStyleOptionViewItem& option, const QModelIndex& index);

private:
    int enabled_;
};
