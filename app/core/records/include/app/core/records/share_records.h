#pragma once

// What a user shares and with whom: a file or folder entry as listed to a
// peer, one person's access to a shared item, a shared file or folder, and a
// shared printer in its current and its earlier layout. Texts are GBK bytes.

#include <cstdint>
#include <string>
#include <vector>

class QIcon;

namespace textarchive {
class Reader;
class Writer;
}  // namespace textarchive

class DV_Files {
public:
    DV_Files() = default;
    DV_Files(const DV_Files& other);
    DV_Files& operator=(const DV_Files& other);
    ~DV_Files();

    void setName(std::string v) { name_ = std::move(v); }
    std::string name() const { return name_; }
    void setPath(std::string v) { path_ = std::move(v); }
    std::string path() const { return path_; }
    // Takes ownership of the icon.
    void setIcon(QIcon* icon);
    QIcon* icon() const { return icon_; }
    void setTypeText(std::string v) { typeText_ = std::move(v); }
    std::string typeText() const { return typeText_; }
    void setSizeText(std::string v) { sizeText_ = std::move(v); }
    std::string sizeText() const { return sizeText_; }
    void setTimeText(std::string v) { timeText_ = std::move(v); }
    std::string timeText() const { return timeText_; }
    void setKind(std::int32_t v) { kind_ = v; }
    std::int32_t kind() const { return kind_; }
    void setPermission(std::int32_t v) { permission_ = v; }
    std::int32_t permission() const { return permission_; }
    void setSpareText1(std::string v) { spareText1_ = std::move(v); }
    std::string spareText1() const { return spareText1_; }
    void setSpareText2(std::string v) { spareText2_ = std::move(v); }
    std::string spareText2() const { return spareText2_; }
    void setSpareText3(std::string v) { spareText3_ = std::move(v); }
    std::string spareText3() const { return spareText3_; }
    void setSpareText4(std::string v) { spareText4_ = std::move(v); }
    std::string spareText4() const { return spareText4_; }

    void serialize(textarchive::Writer& ar);
    void serialize(textarchive::Reader& ar);

private:
    template <class Archive>
    void serializeFields(Archive& ar);
    void copyValues(const DV_Files& other);

    std::string name_;
    std::string path_;
    QIcon* icon_ = nullptr;
    std::string typeText_;
    std::string sizeText_;
    std::string timeText_;
    std::int32_t kind_ = -100;
    std::int32_t permission_ = 0;
    std::string spareText1_;
    std::string spareText2_;
    std::string spareText3_;
    std::string spareText4_;
};

// One person's access to a shared item; a smaller level is a better right.
class FilePermission {
public:
    // 100000 and above mean no permission.
    static constexpr std::int32_t kNoPermission = 100000;

    FilePermission(std::string who = std::string(), std::int32_t level = -1) : who_(std::move(who)), level_(level) {}

    std::string who() const { return who_; }
    void setWho(std::string v) { who_ = std::move(v); }
    std::int32_t level() const { return level_; }
    void setLevel(std::int32_t v) { level_ = v; }
    std::int32_t extra() const { return extra_; }
    void setExtra(std::int32_t v) { extra_ = v; }

    void serialize(textarchive::Writer& ar);
    void serialize(textarchive::Reader& ar);

private:
    std::string who_;
    std::int32_t level_;
    std::int32_t extra_ = 0;  // never archived
};

class ShareFile {
public:
    // Writers above this version carry the share id; above the second, the
    // spare text.
    static constexpr std::int32_t kShareIdVersion = 1000;
    static constexpr std::int32_t kSpareTextVersion = 335100;

    ShareFile();

    DV_Files& file() { return file_; }
    const DV_Files& file() const { return file_; }
    std::vector<FilePermission>& permissions() { return permissions_; }
    const std::vector<FilePermission>& permissions() const { return permissions_; }
    std::string owner() const { return owner_; }
    std::string shareId() const { return shareId_; }
    std::int32_t version() const { return version_; }
    std::string spareText() const { return spareText_; }

    void setOwner(std::string v) { owner_ = std::move(v); }
    void setFile(const DV_Files& f) { file_ = f; }
    void setPermissions(std::vector<FilePermission> v) { permissions_ = std::move(v); }
    void setShareId(std::string v) { shareId_ = std::move(v); }
    // The list files stamp the writer's version; tests use it for old layouts.
    void setVersion(std::int32_t v) { version_ = v; }
    void setSpareText(std::string v) { spareText_ = std::move(v); }

    // True when the e-mail is the owner's, or nobody owns the item.
    bool isOwnedBy(const std::string& email) const { return owner_.empty() || owner_ == email; }

    // Operations at the message service, through the service facade; true on
    // success. They are defined with the network identity, which links the
    // facade, so that the records stay free of it.
    bool registerShare(const std::string& text);
    bool deleteShare();
    // True whether or not the service answered; the list holds what it sent.
    bool refreshPermissions(const std::string& owner, const std::string& shareId);
    // Sends the changes from this record's permissions to the other's.
    bool syncPermissions(const ShareFile& other);

    void serialize(textarchive::Writer& ar);
    void serialize(textarchive::Reader& ar);

private:
    template <class Archive>
    void serializeFields(Archive& ar);

    std::string owner_;
    DV_Files file_;
    std::int32_t version_;
    std::vector<FilePermission> permissions_;
    std::string shareId_;
    std::string spareText_;
};

// A shared item as a node of a peer's share tree: the share followed by
// three texts and three numbers, all empty or 0 when made. The tree is a
// list in which each node names the node above it.
class ShareTreeNode : public ShareFile {
public:
    std::string text;        // the share's own text at the service
    std::string longText;
    std::string parentPath;  // the path of the node above; empty at the top
    std::int32_t typeCode = 0;  // 1 folder, 2 disk, 3 desktop, 0 anything else
    std::int32_t parent = 0;    // the node above, counted from 1 in its list; 0 at the top
    std::int32_t depth = 0;     // 0 at the top
};

// One sync folder of a storehouse as the sync-folder listing fills it:
// thirteen texts. The reply gives the first twelve in this order, `kind`
// is "文件夹" for the asking user's own folders and "仓库共享文件" for those
// of others.
struct SyncFolderEntry {
    std::string id;               // the GUID given when it was made
    std::string email;            // its owner
    std::string ownerField;       // the owner's machine text
    std::string storehouseField;  // the storehouse it belongs to
    std::string localPath;
    std::string folderName;
    std::string storehouseKey;
    std::string extra[5];
    std::string kind;
};

// The followers to add to one sync folder.
struct SyncFolderFollowerRecord {
    std::string email;  // the owner
    std::string storehouseId;
    std::string folder;
    std::vector<FilePermission> followers;
    std::int32_t flag = 0;  // passed on as it is: set, one request without the list
};

class SharePrint {
public:
    // The fourth text is kept only up to this many bytes.
    static constexpr std::size_t kFourthTextLimit = 800;

    SharePrint();

    bool hasTail() const { return hasTail_; }
    void setHasTail(bool v) { hasTail_ = v; }
    std::int32_t version() const { return version_; }
    void setVersion(std::int32_t v) { version_ = v; }
    std::int32_t tailNumber() const { return tailNumber_; }
    void setTailNumber(std::int32_t v) { tailNumber_ = v; }
    std::string firstText() const { return firstText_; }
    void setFirstText(std::string v) { firstText_ = std::move(v); }
    std::string secondText() const { return secondText_; }
    void setSecondText(std::string v) { secondText_ = std::move(v); }
    std::string thirdText() const { return thirdText_; }
    void setThirdText(std::string v) { thirdText_ = std::move(v); }
    std::string fourthText() const { return fourthText_; }
    void setFourthText(std::string v) { fourthText_ = std::move(v); }
    std::string fifthText() const { return fifthText_; }
    void setFifthText(std::string v) { fifthText_ = std::move(v); }
    std::int32_t permissionCount() const { return permissionCount_; }
    std::vector<FilePermission>& permissions() { return permissions_; }
    const std::vector<FilePermission>& permissions() const { return permissions_; }
    void setPermissions(std::vector<FilePermission> v) { permissions_ = std::move(v); }
    std::int32_t lastNumber() const { return lastNumber_; }
    void setLastNumber(std::int32_t v) { lastNumber_ = v; }

    void serialize(textarchive::Writer& ar);
    void serialize(textarchive::Reader& ar);

protected:
    bool hasTail_ = true;
    std::int32_t version_;
    std::int32_t tailNumber_ = 1;
    std::string firstText_;
    std::string secondText_;
    std::string thirdText_;
    std::string fourthText_;
    std::string fifthText_;
    std::int32_t permissionCount_ = 0;
    std::vector<FilePermission> permissions_;
    std::int32_t lastNumber_ = 1;

private:
    template <class Archive>
    void serializeFields(Archive& ar);
};

// The earlier layout of a shared printer: the people who may print are plain
// e-mails. Only read, from old print-list files.
class SharePrint_old : public SharePrint {
public:
    SharePrint_old() = default;

    std::vector<std::string>& oldPermissions() { return oldPermissions_; }
    const std::vector<std::string>& oldPermissions() const { return oldPermissions_; }

    void serialize(textarchive::Reader& ar);

private:
    std::vector<std::string> oldPermissions_;
};
