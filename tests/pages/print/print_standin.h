#pragma once
// Stand-in data of the print pages: two print groups with their print
// shops, their dormitories and seats, this computer's printers, and the
// followed and LAN printers as the web service lists them. The tests feed
// the printer lists through the stand-in web service; the gallery puts the
// same records straight into the models.

#include "app/core/records/printer_setting_record.h"
#include "app/core/textconv.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/data/local_printers.h"

#include <QList>
#include <QString>

namespace printstandin {

// Followed printers (ids 7, 8) and LAN printers (ids 5, 6), with nicks that
// are markup, to show they are escaped.
inline const char* followedItems() {
    return R"([{"id":7,"print_name":"HP LaserJet 1020","print_code":"HP_LaserJet_1020","print_mid":"MID7",)"
           R"("user":{"email":"li@x.cn","nick":"小李","role_id":0}},)"
           R"({"id":8,"print_name":"Canon <i>X</i>","print_code":"Canon_X","print_mid":"MID8",)"
           R"("user":{"email":"wang@x.cn","nick":"<b>老王</b>","role_id":0}}])";
}
inline const char* lanItems() {
    return R"([{"id":5,"print_name":"Brother HL-2140","print_code":"Brother_HL-2140","print_mid":"MID5",)"
           R"("user":{"email":"zhang@x.cn","nick":"张三","role_id":0}},)"
           R"({"id":6,"print_name":"EPSON L360","print_code":"EPSON_L360","print_mid":"MID6",)"
           R"("user":{"email":"zhao@x.cn","nick":"赵四","role_id":0}}])";
}

inline PrintGroupInfo group(int id, const char* title, int price, const char* shop, const char* qq, const char* tel) {
    PrintGroupInfo g;
    g.id = id;
    g.title = utf8ToLocal(title);
    g.state = 1;
    g.shop.shopName = QString::fromUtf8(shop);
    g.shop.a4Price = price;
    g.shop.qq = QString::fromUtf8(qq);
    g.shop.tel = QString::fromUtf8(tel);
    return g;
}

inline DormSeatInfo seat(int id, const char* name) {
    DormSeatInfo s;
    s.id = id;
    s.name = utf8ToLocal(name);
    return s;
}

inline DormListInfo dorm(int groupId, int dormId, const char* name, bool print, QList<DormSeatInfo> seats) {
    DormListInfo d;
    d.setGroupId(groupId);
    d.setDormId(dormId);
    d.setName(utf8ToLocal(name));
    d.setPrint(print);
    d.setSeats(seats);
    return d;
}

// Group 7 "东区打印店" (0.50 yuan a page) with two printing places, group 9
// "<西区> 快印" whose only dormitory is no printing place.
inline void setGroupsAndDorms() {
    Group_DataDriver::instance()->setGroups(
        {group(7, "东区打印店", 50, "东区快印", "12345678", "0571-1234567"),
         group(9, "<西区> 快印", 120, "西区 & 图文", "87654321", "13800000000")});
    Dorm_DataDriver::instance()->setDorms(
        {dorm(7, 70, "东区1号楼", true, {seat(41, "一楼大厅"), seat(42, "三楼走廊")}),
         dorm(7, 71, "东区2号楼", true, {seat(43, "二楼自习室")}),
         dorm(7, 72, "东区食堂", false, {seat(44, "门口")}),
         dorm(9, 90, "西区5号楼", false, {seat(45, "一楼")})});
}

// This computer's printers as the print layer lists them.
inline void installLocalPrinters() {
    localprinters::installLister([](QList<PrinterSettingRecord>& out) {
        PrinterSettingRecord a, b;
        a.setPrinterName("HP LaserJet 1020");
        a.setDriverName("HP_LaserJet_1020");
        b.setPrinterName("Canon X+");
        b.setDriverName("Canon_X");
        out << a << b;
    });
}

inline PrinterInfo_Model printer(int id, const char* name, const char* mid, const char* email, const char* nick) {
    PrinterInfo_Model p;
    p.id = id;
    p.printer.name = utf8ToLocal(name);
    p.printer.mid = mid;
    p.owner.email = QString::fromUtf8(email);
    p.owner.nick = QString::fromUtf8(nick);
    return p;
}

// The same personal printers as the two lists above, straight into the cache.
inline void setPersonalPrinters() {
    Follow_DataDriver::instance()->setFollowedPrinters(
        {printer(7, "HP LaserJet 1020", "MID7", "li@x.cn", "小李"),
         printer(8, "Canon <i>X</i>", "MID8", "wang@x.cn", "<b>老王</b>")});
    Follow_DataDriver::instance()->setLanPrinters({printer(5, "Brother HL-2140", "MID5", "zhang@x.cn", "张三"),
                                                   printer(6, "EPSON L360", "MID6", "zhao@x.cn", "赵四")});
}

}  // namespace printstandin
