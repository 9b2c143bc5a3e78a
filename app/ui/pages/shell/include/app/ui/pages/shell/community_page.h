#pragma once
// The community page (page 3 of the middle area): links to the operator's
// forum pages and to outside forums, and a donation paragraph. A link opens
// its own address in the browser.
#include "app/ui/kit/text_controls.h"

#include <QWidget>

class QGridLayout;
class QLabel;

class C_TextButton_BBS : public C_TextButton_A {
    Q_OBJECT
public:
    C_TextButton_BBS(const QString& link, QWidget* parent = nullptr);
    QString address() const { return link; }

signals:
    void signal_bbs_clicked(QString);

public slots:
    void slot_clicked_btn_bbs();

private:
    QString link;
};

class AppuiMainPageBBS : public QWidget {
    Q_OBJECT
public:
    explicit AppuiMainPageBBS(QWidget* parent = nullptr);

    QList<C_TextButton_BBS*> links() const;
    QLabel* donation() const { return donationText; }

public slots:
    void slot_refresh();

private:
    QGridLayout* pageGrid;
    QWidget* ownPanel;
    C_TextButton_BBS* forumLink;
    C_TextButton_BBS* guideLink;
    C_TextButton_BBS* faqLink;
    QWidget* topSeparator;
    QWidget* outsidePanel;
    C_TextButton_BBS* outsideLink1;
    C_TextButton_BBS* outsideLink2;
    C_TextButton_BBS* outsideLink3;
    QWidget* bottomSeparator;
    QWidget* donationPanel;
    QLabel* donationText;
};
