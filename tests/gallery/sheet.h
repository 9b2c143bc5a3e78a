#pragma once
// A sheet of labelled rows for the gallery: each row has a title and cells,
// each cell a control with a caption under it.
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>
#include <vector>

namespace gallery {

class Sheet : public QWidget {
public:
    explicit Sheet(const QString& title) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(246, 246, 246));
        setPalette(p);
        layout_ = new QGridLayout(this);
        layout_->setContentsMargins(16, 12, 16, 16);
        layout_->setHorizontalSpacing(18);
        layout_->setVerticalSpacing(6);
        auto* heading = new QLabel(title);
        QFont f = heading->font();
        f.setPixelSize(16);
        f.setBold(true);
        heading->setFont(f);
        layout_->addWidget(heading, 0, 0, 1, -1);
        row_ = 1;
    }

    // One row: a title on the left, then each control over its caption.
    void addRow(const QString& title, const std::vector<std::pair<QWidget*, QString>>& cells) {
        auto* t = new QLabel(title);
        t->setStyleSheet("color:rgb(68,68,68);font-weight:bold;");
        layout_->addWidget(t, row_, 0, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
        int col = 1;
        for (const auto& cell : cells) {
            layout_->addWidget(cell.first, row_, col, Qt::AlignCenter);
            auto* caption = new QLabel(cell.second);
            caption->setStyleSheet("color:rgb(92,92,92);font-size:11px;");
            layout_->addWidget(caption, row_ + 1, col, Qt::AlignHCenter | Qt::AlignTop);
            ++col;
        }
        layout_->setRowMinimumHeight(row_ + 1, 18);
        row_ += 2;
        layout_->setRowMinimumHeight(row_, 10);
        ++row_;
    }

private:
    QGridLayout* layout_;
    int row_;
};

}  // namespace gallery
