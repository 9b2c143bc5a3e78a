#pragma once

// Small records shared by the data drivers and the pages.

#include <QString>

#include <cstdint>
#include <string>

// A print job as the pipe dispatcher hands it to the remote print sender.
class Printfer_model {
public:
    Printfer_model(const QString& noticeField6 = QString(), const QString& noticeField5 = QString(),
                   const QString& documentName = QString())
        : noticeField6_(noticeField6), noticeField5_(noticeField5), documentName_(documentName) {}

    QString noticeField6() const { return noticeField6_; }
    void setNoticeField6(const QString& v) { noticeField6_ = v; }
    QString noticeField5() const { return noticeField5_; }
    void setNoticeField5(const QString& v) { noticeField5_ = v; }
    QString jobFolder() const { return jobFolder_; }
    void setJobFolder(const QString& v) { jobFolder_ = v; }
    QString documentName() const { return documentName_; }
    void setDocumentName(const QString& v) { documentName_ = v; }
    int pageCount() const { return pageCount_; }
    void setPageCount(int v) { pageCount_ = v; }

private:
    QString noticeField6_;
    QString noticeField5_;
    QString jobFolder_;
    QString documentName_;
    int pageCount_ = 0;
};

// The local printer record of the pages: three ints, seven texts, two ints and
// one text. Only its defaults live here; the pages give the fields meaning.
struct PrinterInfo {
    std::int32_t int1 = 1;
    std::int32_t int2 = 1;
    std::int32_t int3 = 0;
    std::string text1, text2, text3, text4, text5, text6, text7;
    std::int32_t int4 = -2;
    std::int32_t int5 = -1;
    std::string text8;
};

// The record of the web service's user check.
class UserCheckRecord {
public:
    std::string email() const { return email_; }
    void setEmail(std::string v) { email_ = std::move(v); }
    std::int32_t checkState() const { return checkState_; }
    void setCheckState(std::int32_t v) { checkState_ = v; }
    std::int32_t dormId() const { return dormId_; }
    void setDormId(std::int32_t v) { dormId_ = v; }

private:
    std::string email_;
    std::int32_t checkState_ = -1;
    std::int32_t dormId_ = 0;
};

// One storehouse as the storehouse listing fills it: ten texts, two ints.
struct StorehouseEntry {
    std::string texts[10];
    std::int32_t number1 = 0;
    std::int32_t number2 = 1;
};

// Five texts and an int that convert themselves to and from a text archive
// holding the int, text 3, text 2, text 1 and text 5.
class FiveTextRecord {
public:
    FiveTextRecord() = default;
    FiveTextRecord(std::string a, std::string b, std::int32_t n)
        : text2(std::move(a)), text3(std::move(b)), text5("0"), number(n) {}

    // Empty when the conversion fails.
    std::string toArchiveText() const;
    // Leaves the record as it was when the text cannot be read.
    bool fromArchiveText(const std::string& text);

    std::string text1, text2, text3, text4, text5;
    std::int32_t number = 0;
};

struct SpecialSettingPair {
    QString first;
    QString second;
};
