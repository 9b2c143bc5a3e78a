/*
 * Feeds one input to each record loader in turn, then to a list reader and to the message archive.
 * Loaders that accept the text must reach a stable save, checked by loadAndCheck; refusing the
 * text is a normal outcome. A broken rule ends the process with a trap, which a fuzzer reports as
 * a crash.
 */
#include "fuzz_body.h"

#include "app/core/records/share_records.h"
#include "app/core/records/transfer_record.h"
#include "app/core/records/user_information_model.h"
#include "peerwire/archive_message.h"
#include "peerwire/transfer_params.h"
#include "textarchive/textarchive.h"

#include <string>
#include <string_view>

namespace {

// A record that loaded must save to a text that loads to the same save.
template <class T, class Make>
void loadAndCheck(std::string_view text, Make make) {
    // Both records must come from the same make, since its settings, such as setHasTail(false),
    // are not taken from the text.
    T record = make();
    if (!textarchive::loadArchive(text, record))
        return;
    const std::string saved = textarchive::saveArchive(record);
    T again = make();
    if (!textarchive::loadArchive(saved, again))
        __builtin_trap();
    // Compares two saves and not the save with the input, because an accepted input may be spaced
    // differently from what a save writes.
    if (textarchive::saveArchive(again) != saved)
        __builtin_trap();
}

void transferList(std::string_view text) {
    textarchive::Reader r{std::string(text)};
    std::int32_t count = 0, version = 0;
    if (!r.readCount(count) || !r.readInt(version))
        return;
    // The count comes from the input, so the loop also stops at the first failed read.
    for (std::int32_t i = 0; i < count && !r.failed(); ++i) {
        // A version of 337499 builds the record with false, 337500 with true.
        TransferRecord record(version >= 337500);
        r & record;
    }
}

void message(std::string_view text, std::uint8_t pattern) {
    ArchiveMessage m{std::string(text)};
    for (int i = 0; i < 16; ++i) {
        // Four two-bit choices, lowest bits first, repeated four times. 0xE4 reads a string, an
        // int, a bool, then a string and an int.
        switch ((pattern >> (i % 4 * 2)) & 3) {
        case 0: m.readString(); break;
        case 1: m.readInt(); break;
        case 2: m.readBool(); break;
        default: m.readString(); m.readInt(); break;
        }
    }
    // A received text makes a reader, whose text is empty; only an empty
    // block makes a writer.
    if (m.text().empty() != !text.empty())
        __builtin_trap();
}

}  // namespace

void fuzzTextArchiveOnce(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    loadAndCheck<UserInformation_Model>(text, [] { return UserInformation_Model(); });
    loadAndCheck<DV_Files>(text, [] { return DV_Files(); });
    loadAndCheck<ShareFile>(text, [] { return ShareFile(); });
    loadAndCheck<SharePrint>(text, [] { return SharePrint(); });
    loadAndCheck<SharePrint>(text, [] {
        SharePrint p;
        p.setHasTail(false);
        return p;
    });
    {
        // Only loaded, with the result ignored: no save is compared for this type.
        SharePrint_old old;
        textarchive::loadArchive(text, old);
    }
    loadAndCheck<TransferRecord>(text, [] { return TransferRecord(true); });
    loadAndCheck<TransferRecord>(text, [] { return TransferRecord(false); });
    loadAndCheck<HN_File_Transfer_Data>(text, [] { return HN_File_Transfer_Data(); });
    loadAndCheck<Tran_Record>(text, [] { return Tran_Record(); });
    transferList(text);
    // The last byte doubles as the pattern; an empty input has none and uses 0.
    message(text, size ? data[size - 1] : 0);
}
