/*
 * Shows the local file system as a tree above a list, both fed by one QFileSystemModel, so an
 * index from one view is valid in the other. Clicks keep the two in step, and showPath moves both
 * to a given folder. The context menu acts on the current item, which openIt either unfolds in
 * place or hands to the desktop.
 */
#include "app/earlier/browser/file_browser.h"

#include "app/earlier/browser/art.h"
#include "platform/opener.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

rbrowse::rbrowse(QWidget* parent) : QWidget(parent) {
    earlier::browser::initArt();
    model_ = new QFileSystemModel(this);
    model_->setRootPath(QStringLiteral("/"));

    tree_ = new QTreeView;
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->setModel(model_);
    tree_->setAnimated(true);
    tree_->setIndentation(20);
    tree_->setColumnWidth(0, 100);
    // The model has four columns, and all stay hidden in the tree until showPath brings back the
    // name column.
    for (int column = 0; column < 4; ++column) tree_->setColumnHidden(column, true);
    tree_->header()->hide();
    tree_->setRootIndex(model_->index(QString()));

    list_ = new QListView;
    list_->setModel(model_);
    list_->setRootIndex(model_->index(QString()));
    list_->setModelColumn(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    layout->addWidget(list_);

    // A click in the tree lists that folder below, a click in the list moves the tree's current
    // item, and a double click descends in the list. Setting an index from code doesn't emit
    // clicked, so the connections can't loop.
    connect(tree_, &QTreeView::clicked, list_, &QListView::setRootIndex);
    connect(list_, &QListView::clicked, tree_, &QTreeView::setCurrentIndex);
    connect(list_, &QListView::doubleClicked, list_, &QListView::setRootIndex);
}

QString rbrowse::currentFilePath() const { return model_->fileInfo(tree_->currentIndex()).absoluteFilePath(); }

// The tree's current item is tested first; the list's counts only when the tree has none or it
// isn't a folder.
bool rbrowse::isCurrentDir() const {
    const QModelIndex treeIndex = tree_->currentIndex();
    if (treeIndex.isValid() && model_->isDir(treeIndex)) return true;
    const QModelIndex listIndex = list_->currentIndex();
    return listIndex.isValid() && model_->isDir(listIndex);
}

// Makes the path the root of both views and switches them to column 0, the name. The other two
// arguments are ignored, and the result is true for any path.
bool rbrowse::showPath(const QString& path, const QString&, const QString&) {
    path_ = path;
    const QModelIndex index = model_->index(path);
    tree_->setRootIndex(index);
    list_->setRootIndex(index);
    tree_->setColumnHidden(0, false);
    list_->setModelColumn(0);
    return true;
}

void rbrowse::showAsIcons() {
    list_->setViewMode(QListView::IconMode);
    list_->setGridSize(QSize(100, 50));
}

void rbrowse::showAsList() {
    list_->setViewMode(QListView::ListMode);
    list_->setGridSize(QSize(100, 16));
}

// Builds a new menu on each call; the caller should delete it, or it lives as long as this widget.
QMenu* rbrowse::buildMenu() {
    auto* menu = new QMenu(this);
    QAction* download = menu->addAction(QIcon(QStringLiteral(":/images/download.png")), tr("&download"));
    download->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    download->setStatusTip(tr("Download directorys or files"));
    connect(download, &QAction::triggered, this, &rbrowse::rdownloadIt);
    QAction* open = menu->addAction(QIcon(QStringLiteral(":/images/open.png")), tr("&open"));
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    open->setStatusTip(tr("Open directorys or files"));
    connect(open, &QAction::triggered, this, &rbrowse::openIt);
    return menu;
}

void rbrowse::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildMenu();
    // exec blocks until the menu closes, and a chosen action has triggered by then, so the menu
    // can be deleted right after.
    menu->exec(event->globalPos());
    delete menu;
}

void rbrowse::openIt() {
    if (isCurrentDir()) {
        tree_->expand(tree_->currentIndex());
        list_->setRootIndex(tree_->currentIndex());
        return;
    }
    // The desktop's handler opens the file; nothing goes through a shell.
    const QString path = currentFilePath();
    if (!path.isEmpty()) platform::openUrl(QUrl::fromLocalFile(path));
}

// The grid starts empty and has no margins, so a widget added to it can use the full 114 by 18
// pixels.
SelectButton::SelectButton() {
    setFixedSize(114, 18);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
}
