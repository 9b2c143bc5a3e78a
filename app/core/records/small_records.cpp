/*
 * Packs a record into one archive text and back; both directions must keep the same field order.
 */
#include "app/core/records/small_records.h"

#include "textarchive/textarchive.h"

std::string FiveTextRecord::toArchiveText() const {
    textarchive::Writer w;
    w.writeInt(number);
    w.writeString(text3);
    w.writeString(text2);
    w.writeString(text1);
    w.writeString(text5);
    return w.finish();
}

bool FiveTextRecord::fromArchiveText(const std::string& text) {
    // Reading into a copy leaves this record untouched when the text is bad.
    FiveTextRecord read(*this);
    textarchive::Reader r(text);
    r & read.number & read.text3 & read.text2 & read.text1 & read.text5;
    if (!r.ok())
        return false;
    *this = read;
    return true;
}
