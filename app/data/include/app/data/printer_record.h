#pragma once
// One printer as the web service describes it: a group printer with all its
// fields, or a personally shared or followed printer, of which only the
// name, the code and the machine id are filled. Texts are in the local code
// page.

#include "app/core/records/share_records.h"

#include <cstdint>
#include <string>

struct PrinterRecord {
    std::int32_t gid = 0;  // the group whose list returned it
    std::string puid;      // the owner's user id
    std::string name;
    std::string code;
    std::string mid;  // the owner machine's id
    std::string remark;
    std::int32_t type = 0;
    std::int32_t color = 0;  // 1 monochrome, 2 colour
    std::int32_t auth = 0;
    std::int32_t auth_type = 0;
    std::string issue;
    std::int32_t id = 0;  // the service's id of the printer
    std::int32_t sid = 0;  // seat, 0 when none
    std::int32_t did = 0;
    std::int32_t flag = 0;

    // The group as a permission entry: item id the group id, level the type.
    FilePermission toPermission() const { return FilePermission(std::to_string(gid), type); }
};
