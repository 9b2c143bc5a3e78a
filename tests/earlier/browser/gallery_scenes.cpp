// Gallery scene of the earlier storehouse views: a storehouse table filled
// from the stand-in message service's storehouse reply, the file browser on
// a real folder, head pictures fetched from the stand-in web service with
// their grey copies, and the about page.
#include "app/earlier/browser/about_page.h"
#include "app/earlier/browser/file_browser.h"
#include "app/earlier/browser/share_box.h"
#include "app/core/textconv.h"
#include "app/earlier/controls/icon_labels.h"
#include "app/earlier/stores/head_image.h"
#include "app/earlier/stores/warehouse_model.h"
#include "app/earlier/tables/file_table.h"
#include "app/earlier/tables/table_rows.h"
#include "app/service/facade/system_dv.h"
#include "gallery.h"
#include "msgservice_harness.h"
#include "sheet.h"
#include "standin_web.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A home of the scene's own, so that nothing lands in the user's data folder.
QTemporaryDir& sceneHome() {
    // Static, because the widgets of the finished scene can still read the folder after the scene
    // function has returned. QTemporaryDir removes the folder when it is destroyed at the end of
    // the program.
    static QTemporaryDir dir;
    return dir;
}

std::string headPicture(const QColor& colour, const QString& letter) {
    QImage picture(48, 48, QImage::Format_ARGB32);
    // The corners outside the circle stay transparent, which needs the format with an alpha
    // channel chosen above.
    picture.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that it has finished with the picture before
        // the picture is saved.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(2, 2, 44, 44);
        QFont f = p.font();
        f.setPixelSize(22);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, letter);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix from which Qt could take it.
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Fetches one head picture from the stand-in; its local path.
QString fetch(const QString& address) {
    earlier::DOWN_URL_FILE downloader(nullptr);
    QEventLoop loop;
    // The loop is connected before the download starts, so the signal cannot be missed between the
    // two.
    QObject::connect(&downloader, &earlier::DOWN_URL_FILE::send_message, &loop, &QEventLoop::quit);
    // Bounds the wait at ten seconds if no reply arrives; the function then returns whatever local
    // path the downloader has.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    downloader.downloadFile(address);
    // A download that is already over has sent its signal, and quitting a loop that does not run
    // yet has no effect. Entering the loop then would sit out the full ten seconds.
    if (downloader.isFetching()) loop.exec();
    return downloader.localPath();
}

QLabel* picture(const QString& path) {
    auto* label = new QLabel;
    label->setPixmap(QPixmap(path));
    // Fixed, so that a path that cannot be loaded leaves an empty square of the same size and the
    // row keeps its spacing.
    label->setFixedSize(48, 48);
    return label;
}

// The storehouses the model lists once it has asked the stand-in message
// service through the real bridge: the second one's machine field is empty,
// so it is offline.
std::vector<StorehouseEntry> storehousesFromTheService() {
    // After the leading 1, each record ends in # and has twelve fields parted by commas. Counted
    // from 0, field 3 is the name and field 5 the machine, the same places storehouseTable reads
    // from texts. S1 has M1 in field 5; S2 has nothing between its two commas there.
    standin::MsgService service({"--reply", "84=1#S1,me@x.cn,0,资料库,0,M1,0,0,0,0,3,1#"
                                            "S2,me@x.cn,0,旧照片仓库,0,,0,0,0,0,0,1#"});
    // Without the service the list is empty, and the scene then shows tables with a header and no
    // rows. A failed login below ends the same way.
    if (!service.start()) return {};
    service.exportEnv();
    char code[1025] = {}, info[65536] = {}, friends[65536] = {}, messages[65536] = {}, pending[65536] = {},
         machines[65536] = {};
    if (SYSTEM_DV().logIn("me@x.cn", "digest", "127.0.0.1", "@C++3051|00000000000000AB", code, info, friends,
                          messages, pending, machines) != 0)
        return {};
    earlier::HN_Warehouse_Model model;
    model.reloadStorehouses("me@x.cn");
    char text[2] = "";
    // Logs out after the model has its list; the list is returned by value and so outlives the
    // model and the service.
    SYSTEM_DV().logOut("me@x.cn", text, 0);
    return model.storehouseList();
}

C_Table_Item* textCell(C_Table_Row* row, const QString& text) {
    auto* cell = new C_Table_Item(row, 1);
    cell->setContent(new QLabel(text), C_Table_Item::Label);
    return cell;
}

// A row per storehouse: its fourth field names it, its sixth is the machine
// that keeps it (empty while that machine is offline).
C_DVTable* storehouseTable(const std::vector<StorehouseEntry>& houses) {
    auto* table = new C_DVTable(nullptr, 0);
    table->header()->setTitles({QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("机器")});
    for (const StorehouseEntry& house : houses) {
        // The row's number is the count of rows so far, so it has to be read before the row is
        // appended: 0 for the first storehouse, 1 for the second.
        auto* row = new C_Table_Row(table, table->rows().size());
        // The entry keeps its texts in the program's local encoding, while the labels get them
        // through fromLocal.
        row->fileEntryRef().setName(house.texts[3]);
        row->fileEntryRef().setTypeText(toLocal(QStringLiteral("仓库")));
        // An empty machine name stays empty here, although its cell shows two dashes. The scene
        // finds the offline row by this empty text.
        row->fileEntryRef().setSpareText2(house.texts[5]);
        auto* name = new C_IconText(1);
        name->setName(fromLocal(house.texts[3]));
        auto* first = new C_Table_Item(row, 0);
        first->setContent(name, C_Table_Item::IconText);
        row->cells()[0] = first;
        row->cells()[1] = textCell(row, QStringLiteral("仓库"));
        row->cells()[2] = textCell(row, house.texts[5].empty() ? QStringLiteral("--") : fromLocal(house.texts[5]));
        // Lays out the cells just put in place, so all three have to be set first.
        row->addCellsToLayout();
        table->rows() << row;
    }
    // Layout and connections are made once, after the last row is in the list.
    table->layoutRows();
    table->connectRows();
    table->header()->setColumnWidth(0, 180);
    table->setFixedSize(460, 140);
    return table;
}

}  // namespace

GALLERY_SCENE("earlier_storehouse") {
    // Set before anything else in the scene, so that whatever looks up the home folder later finds
    // the temporary one.
    qputenv("HOME", sceneHome().path().toUtf8());
    const QString folder = sceneHome().path() + QStringLiteral("/仓库");
    for (const char* sub : {"合同", "报表", "照片"}) QDir().mkpath(folder + '/' + QString::fromUtf8(sub));
    for (const char* name : {"年度总结.docx", "打印清单.xlsx", "说明.txt"}) {
        QFile f(folder + '/' + QString::fromUtf8(name));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }

    auto* sheet = new gallery::Sheet(QStringLiteral("Earlier storehouse views"));

    const std::vector<StorehouseEntry> houses = storehousesFromTheService();
    // Two tables are built from one list because the hover below changes the look of the second,
    // while the first has to stay plain.
    auto* online = storehouseTable(houses);
    auto* offline = storehouseTable(houses);
    // The mouse over the offline storehouse shows that it is offline.
    for (C_Table_Row* row : offline->rows()) {
        // Rows with a machine are left out: S1 has M1 and is skipped, S2 has none and gets the
        // event.
        if (!row->fileEntry().spareText2().empty()) continue;
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(row, &enter);
    }
    sheet->addRow(QStringLiteral("C_DVTable"), {{online, QStringLiteral("storehouses from the service")},
                                                {offline, QStringLiteral("offline one under the mouse")}});

    auto* browser = new rbrowse;
    browser->showPath(folder);
    browser->setFixedSize(260, 260);
    sheet->addRow(QStringLiteral("rbrowse"), {{browser, QStringLiteral("a real folder")}});

    // Static, so the server outlives this function and is shared by later calls. A port of 0 means
    // it has not been started, which keeps a second call from starting it again.
    static standin::WebService web;
    if (web.port() == 0) web.start();
    web.script("/head/wang.png", standin::WebReply::package(headPicture(QColor(54, 178, 230), QStringLiteral("王"))));
    web.script("/head/li.png", standin::WebReply::package(headPicture(QColor(224, 84, 74), QStringLiteral("李"))));
    std::vector<std::pair<QWidget*, QString>> heads;
    for (const char* name : {"wang.png", "li.png"}) {
        // The base address has to end in a slash, since the scripted paths begin with /head/.
        const QString path = fetch(QString::fromStdString(web.baseUrl() + "head/" + name));
        heads.push_back({picture(path), QStringLiteral("online")});
        // The grey copy lies beside the picture under the same name with a g added, so wang.png
        // has wang.pngg.
        heads.push_back({picture(path + 'g'), QStringLiteral("offline (grey copy)")});
    }
    sheet->addRow(QStringLiteral("DOWN_URL_FILE"), heads);

    // Share boxes of both levels, with the users whose pictures came above:
    // one online, one offline (its grey copy), one stranger by e-mail.
    auto member = [](const char* email, const char* name, const char* head, int online, int friendState) {
        UserInformation_Model u;
        u.setEmail(email);
        u.setNick(toLocal(QString::fromUtf8(name)));
        u.setHeadImage(head);
        u.setOnline(online);
        u.setFriendState(friendState);
        return u;
    };
    auto* readWrite = new Share_Box(0, 0, Share_Box::kReadWrite);
    // These bare file names refer to the pictures fetched above, so the boxes have to be built
    // after the downloads.
    readWrite->setUsers({member("wang@x.cn", "老王", "wang.png", 1, 2), member("li@x.cn", "小李", "li.png", 0, 2)});
    // The rows are made from the users at this moment, hence after setUsers.
    readWrite->showUsers();
    readWrite->staty_show(1);
    readWrite->size_show(1);
    auto* readOnly = new Share_Box(0, 0, Share_Box::kReadOnly);
    readOnly->setTitle(QStringLiteral("只能下载"));
    readOnly->setUsers({member("guest@x.cn", "访客", "", 1, 0), member("printer@x.cn", "打印组",
                                                                      "images/printer/group_in_printer.png", 0, 2)});
    readOnly->showUsers();
    readOnly->staty_show(1);
    readOnly->size_show(1);
    auto* collapsed = new Share_Box(0, 0, Share_Box::kReadOnly);
    // 0 picks the grey look and, in the next line, the folded size without the user list.
    collapsed->staty_show(0);
    collapsed->size_show(0);
    sheet->addRow(QStringLiteral("Share_Box"), {{readWrite, QStringLiteral("read and write")},
                                                {readOnly, QStringLiteral("read only")},
                                                {collapsed, QStringLiteral("collapsed, grey")}});

    auto* about = new DV_About;
    // Makes the page an ordinary child widget in place of a window of its own, so that the sheet
    // can lay it out in a row.
    about->setWindowFlags(Qt::Widget);
    sheet->addRow(QStringLiteral("DV_About"), {{about, QStringLiteral("fading out")}});
    return sheet;
}
