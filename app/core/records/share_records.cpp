/*
 * Copies and archives the records of shared files and printers. For DV_Files, ShareFile and
 * SharePrint one serializeFields template serves both saving and loading, so the field order there
 * is the stored layout. Their permission lists load through loadElements, which appends to the
 * list it is given. Older data is recognised in ShareFile by a version number, and in SharePrint
 * and SharePrint_old by a tail that may be missing.
 */
#include "app/core/records/share_records.h"

#include "app/core/version.h"
#include "app/core/textconv.h"
#include "textarchive/textarchive.h"

#include <QIcon>

// ---------------------------------------------------------------- DV_Files

DV_Files::DV_Files(const DV_Files& other) { copyValues(other); }

DV_Files& DV_Files::operator=(const DV_Files& other) {
    if (this != &other)
        copyValues(other);
    return *this;
}

DV_Files::~DV_Files() { delete icon_; }

// Takes ownership: the icon must come from new and belong to no other entry, and null drops the
// current one. Without the early return the same pointer would be deleted and then kept.
void DV_Files::setIcon(QIcon* icon) {
    if (icon == icon_)
        return;
    delete icon_;
    icon_ = icon;
}

void DV_Files::copyValues(const DV_Files& other) {
    name_ = other.name_;
    path_ = other.path_;
    typeText_ = other.typeText_;
    sizeText_ = other.sizeText_;
    timeText_ = other.timeText_;
    kind_ = other.kind_;
    permission_ = other.permission_;
    spareText1_ = other.spareText1_;
    spareText2_ = other.spareText2_;
    spareText3_ = other.spareText3_;
    spareText4_ = other.spareText4_;
    // Each entry owns its own icon.
    QIcon* icon = other.icon_ ? new QIcon(*other.icon_) : nullptr;
    // Deleted only after the copy exists, so a failed allocation leaves the old icon in place. The
    // copy constructor comes here too, so icon_ must already be null in a new object.
    delete icon_;
    icon_ = icon;
}

// The icon and the spare texts are not stored; loading leaves them as they were.
template <class Archive>
void DV_Files::serializeFields(Archive& ar) {
    ar & name_ & path_ & typeText_ & sizeText_ & timeText_ & kind_ & permission_;
}

void DV_Files::serialize(textarchive::Writer& ar) { serializeFields(ar); }
void DV_Files::serialize(textarchive::Reader& ar) { serializeFields(ar); }

// ---------------------------------------------------------------- FilePermission

void FilePermission::serialize(textarchive::Writer& ar) { ar & who_ & level_; }
void FilePermission::serialize(textarchive::Reader& ar) { ar & who_ & level_; }

namespace {

// A list inside a record: a 32-bit count, then the element objects, appended
// on loading (each made as a new element and then read).
void saveList(textarchive::Writer& ar, std::vector<FilePermission>& list) {
    std::int32_t count = static_cast<std::int32_t>(list.size());
    ar & count;
    for (FilePermission& p : list)
        ar & p;
}

// The count comes from the archive, so the loop also ends at the first failed read. With a count
// of 1000 and a failure in the third element, the list has grown by three, the last one
// incomplete.
void loadElements(textarchive::Reader& ar, std::vector<FilePermission>& list, std::int32_t count) {
    for (std::int32_t i = 0; i < count && !ar.failed(); ++i) {
        list.emplace_back(std::string(), 1);
        ar & list.back();
    }
}

}  // namespace

// ---------------------------------------------------------------- ShareFile

ShareFile::ShareFile() : version_(orlane::kProgramVersion), shareId_(createGuidString()) {}

template <class Archive>
void ShareFile::serializeFields(Archive& ar) {
    ar & file_ & version_ & owner_;
    if constexpr (Archive::is_saving) {
        saveList(ar, permissions_);
    } else {
        std::int32_t count = 0;
        if (ar.readCount(count))
            loadElements(ar, permissions_, count);
    }
    // Writers up to version 1000 had no share id: the record gets a new one.
    if (version_ > kShareIdVersion)
        ar & shareId_;
    else
        shareId_ = createGuidString();
    if (version_ > kSpareTextVersion)
        ar & spareText_;
    // A loaded older record counts as current from here on, so its next save uses the present
    // layout.
    version_ = orlane::kProgramVersion;
}

void ShareFile::serialize(textarchive::Writer& ar) { serializeFields(ar); }
void ShareFile::serialize(textarchive::Reader& ar) { serializeFields(ar); }

// ---------------------------------------------------------------- SharePrint

SharePrint::SharePrint() : version_(orlane::kProgramVersion) {}

template <class Archive>
void SharePrint::serializeFields(Archive& ar) {
    ar & firstText_ & secondText_;
    if constexpr (Archive::is_saving) {
        permissionCount_ = static_cast<std::int32_t>(permissions_.size());
        ar & permissionCount_;
        for (FilePermission& p : permissions_)
            ar & p;
    } else {
        if (ar.readCount(permissionCount_))
            loadElements(ar, permissions_, permissionCount_);
    }
    if (hasTail_) {
        // Files written before the tail existed simply end here: a failure
        // inside the tail falls back to the defaults and is not reported.
        const bool failedBefore = ar.failed();
        ar & version_ & tailNumber_ & fourthText_;
        if constexpr (Archive::is_loading) {
            // Only a failure that began in the tail is absorbed; one from the fields before it
            // stays set in the archive.
            if (!failedBefore && ar.failed()) {
                version_ = orlane::kProgramVersion;
                tailNumber_ = 1;
                fourthText_.clear();
                ar.absorbFailure();
            }
        }
    }
    // A text over the limit is dropped whole, not cut.
    if (fourthText_.size() > kFourthTextLimit)
        fourthText_.clear();
}

void SharePrint::serialize(textarchive::Writer& ar) { serializeFields(ar); }
void SharePrint::serialize(textarchive::Reader& ar) { serializeFields(ar); }

// ---------------------------------------------------------------- SharePrint_old

void SharePrint_old::serialize(textarchive::Reader& ar) {
    ar & firstText_ & secondText_;
    std::int32_t count = 0;
    if (ar.readCount(count)) {
        for (std::int32_t i = 0; i < count && !ar.failed(); ++i) {
            oldPermissions_.emplace_back();
            ar & oldPermissions_.back();
        }
    }
    // This tail has two fields, without the fourth text of SharePrint; its absence is handled the
    // same way.
    if (hasTail_) {
        const bool failedBefore = ar.failed();
        ar & version_ & tailNumber_;
        if (!failedBefore && ar.failed()) {
            version_ = orlane::kProgramVersion;
            tailNumber_ = 1;
            ar.absorbFailure();
        }
    }
}
