/*
 * Registers the table pictures once per process, after asking for the kit's and the controls'.
 */
#include "app/earlier/tables/tables_art.h"

#include "app/earlier/controls/art.h"
#include "app/ui/kit/art.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must not be used inside a namespace, hence this global function.
static void registerTablesArt() { Q_INIT_RESOURCE(earlier_tables_art); }

namespace earlier {

void initTablesArt() {
    kit::initArt();
    initArt();
    static std::once_flag once;
    std::call_once(once, registerTablesArt);
}

}  // namespace earlier
