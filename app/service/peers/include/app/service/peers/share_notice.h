#pragma once
// The printer-share notice record lives with the other records, so that the
// network identity object can keep a list of them.

#include "app/core/records/print_share_notice.h"
