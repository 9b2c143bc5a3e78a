#pragma once
// File views of the earlier window generation: a file-system model with its
// own column order and header texts, a list and a table view that take files
// dropped from elsewhere and report the dropped file's local path, a styled
// splitter and a small animated busy label.
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QSplitter>
#include <QString>
#include <QTableView>
#include <QVector>

class QMimeData;

namespace earlier {

// What a drop on a file view reports: a null string for nothing, else the
// dropped file's local path or one of the two markers below.
constexpr const char kUnknownUrl[] = "UN_KNOW_URL";
constexpr const char kUnknownName[] = "UN_KNOW_NAME";

// A drag that offers a URL list or items of another view.
bool dragQualifies(const QMimeData* data);
// The text a drop reports, or a null string when it reports nothing (not
// qualifying, from the view itself, or external drops refused).
QString droppedFileText(const QMimeData* data, bool fromSelf, bool acceptExternal);

// The type text shown for a file: folders read "文件夹".
QString fileTypeText(const QString& baseType);

}  // namespace earlier

// Columns: name, type, date modified, size.
class MY_QFileSystemModel : public QFileSystemModel {
    Q_OBJECT
public:
    explicit MY_QFileSystemModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant displayValue(const QModelIndex& index, int role) const;
};

class MY_QListView : public QListView {
    Q_OBJECT
public:
    MY_QListView();
    bool acceptsExternalDrops() const { return acceptExternal_; }
    void setAcceptsExternalDrops(bool on) { acceptExternal_ = on; }
    void emitClicked(const QModelIndex& index);
    void setIconLayout(QListView::ViewMode mode);

signals:
    void list_clicked();
    void Sinal_moveFile(QString path);
    void mouseIn();
    void mouseOut();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptExternal_ = true;
};

class MY_QTableView : public QTableView {
    Q_OBJECT
public:
    MY_QTableView();
    bool acceptsExternalDrops() const { return acceptExternal_; }
    void setAcceptsExternalDrops(bool on) { acceptExternal_ = on; }
    void emitClicked(const QModelIndex& index);

signals:
    void Sinal_moveFile(QString path);

public slots:
    // The root becomes the row's first column, whichever cell was given.
    void setRootIndex(const QModelIndex& index) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptExternal_ = true;
};

class MY_QSplitter : public QSplitter {
    Q_OBJECT
public:
    MY_QSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);
};

// A 22 x 22 busy ring that shows the five frames of its strip in turn,
// one every 100 ms while it runs. Each start() adds one animation; stop()
// ends them all after their next frame; destroying the label ends them at
// once.
class MY_Jdt : public QLabel {
    Q_OBJECT
public:
    static constexpr int kFrames = 5;
    static constexpr int kFrameMs = 100;
    explicit MY_Jdt(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MY_Jdt() override;
    void showFrame(int n);  // outside 0..4: frame 0
    void start();
    void stop();
    int shownFrame() const { return shown_; }
    bool running() const { return running_; }
    int animations() const;

private:
    struct Animation {
        int timer = 0;
        int counter = 0;
        bool ended = false;
    };
    void step(int slot);

    QPixmap strip_;
    bool running_ = true;
    QVector<Animation> animations_;
    int shown_ = 0;
};
