#pragma once
// The earlier generation's about page, which fades out by itself, and two
// plain widgets: an empty one and a read-only table.

#include <QDateTime>
#include <QList>
#include <QModelIndex>
#include <QTableView>
#include <QWidget>

class QLabel;

class DV_About : public QWidget {
public:
    static constexpr int kFadeMs = 8000;

    explicit DV_About(QWidget* parent = nullptr);

    // "V" and the digits in the places of 100000 down to 100 of the
    // version number, joined by ".".
    static QString versionText(int versionNumber);
    QList<QLabel*> textLabels() const { return labels_; }

private:
    void fadeStep();

    QLabel* background_;
    QList<QLabel*> labels_;
    int timer_ = 0;
    QDateTime started_;
};

class HN_Object_QWidget : public QWidget {
public:
    explicit HN_Object_QWidget(QWidget* parent) : QWidget(parent) {}
};

class TR_QTableView : public QTableView {
    Q_OBJECT
public:
    TR_QTableView();

public slots:
    // The table keeps its root.
    void setRootIndex(const QModelIndex&) override {}
};
