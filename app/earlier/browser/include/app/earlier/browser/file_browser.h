#pragma once
// The earlier generation's two-pane browser of the local file system, with
// a context menu to open or download an item, and an empty fixed-size
// container.

#include <QString>
#include <QWidget>

class QContextMenuEvent;
class QFileSystemModel;
class QListView;
class QMenu;
class QTreeView;

class rbrowse : public QWidget {
    Q_OBJECT
public:
    explicit rbrowse(QWidget* parent = nullptr);

    QString currentFilePath() const;
    bool isCurrentDir() const;
    // The two further texts carry nothing.
    bool showPath(const QString& path, const QString& = QString(), const QString& = QString());
    void showAsIcons();
    void showAsList();

    // The context menu as contextMenuEvent shows it (the caller owns it).
    QMenu* buildMenu();

    QFileSystemModel* model() const { return model_; }
    QTreeView* tree() const { return tree_; }
    QListView* list() const { return list_; }
    QString shownPath() const { return path_; }

signals:
    void rdownloadIt();

public slots:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A folder opens in the panes; a file with the desktop's program for it.
    void openIt();

private:
    QFileSystemModel* model_;
    QTreeView* tree_;
    QListView* list_;
    QString path_;
};

class SelectButton : public QWidget {
public:
    SelectButton();
};
