/*
 * Holds one printer's settings as plain values behind getters and setters. A setter stores what it
 * gets without checking it or touching other fields, so a caller that changes related values must
 * set each one itself.
 */
#pragma once
// One printer of this computer as the pages, the group-printer model and the
// printer settings see it. Texts are in the local code page.

#include <cstdint>
#include <string>

class PrinterSettingRecord {
public:
    // Share state of a printer that the signed-in user shares personally.
    static constexpr std::int32_t kSharedPersonally = 2;

    std::int32_t kind() const { return kind_; }
    void setKind(std::int32_t v) { kind_ = v; }
    // A new record starts at 1, so it does not equal kSharedPersonally until a caller sets 2.
    std::int32_t shareState() const { return shareState_; }
    void setShareState(std::int32_t v) { shareState_ = v; }
    std::int32_t colour() const { return colour_; }
    void setColour(std::int32_t v) { colour_ = v; }
    // The text getters return copies, so changing the result leaves the record as it was.
    std::string printerName() const { return printerName_; }
    // Taken by value and then moved, so a caller that passes a temporary avoids copying the text.
    void setPrinterName(std::string v) { printerName_ = std::move(v); }
    std::string driverName() const { return driverName_; }
    void setDriverName(std::string v) { driverName_ = std::move(v); }
    std::string ownerText() const { return ownerText_; }
    void setOwnerText(std::string v) { ownerText_ = std::move(v); }
    std::string machineId() const { return machineId_; }
    void setMachineId(std::string v) { machineId_ = std::move(v); }
    std::string codeText() const { return codeText_; }
    void setCodeText(std::string v) { codeText_ = std::move(v); }
    std::string ownerId() const { return ownerId_; }
    void setOwnerId(std::string v) { ownerId_ = std::move(v); }
    std::string remark() const { return remark_; }
    void setRemark(std::string v) { remark_ = std::move(v); }
    std::int32_t authState() const { return authState_; }
    void setAuthState(std::int32_t v) { authState_ = v; }
    std::int32_t authType() const { return authType_; }
    void setAuthType(std::int32_t v) { authType_ = v; }
    std::string authText() const { return authText_; }
    void setAuthText(std::string v) { authText_ = std::move(v); }

private:
    std::int32_t kind_ = 1;
    std::int32_t shareState_ = 1;
    std::int32_t colour_ = 0;
    std::string printerName_;
    std::string driverName_;
    std::string ownerText_;
    std::string machineId_;
    std::string codeText_;
    std::string ownerId_;
    std::string remark_;
    // This and authType_ start below zero, so an untouched record can be told from one set to 0 or
    // above.
    std::int32_t authState_ = -2;
    std::int32_t authType_ = -1;
    std::string authText_;
};
