/*
 * Feeds arbitrary bytes to one update checker that lives for the whole process. The launcher
 * checks the shape of a command, the loop checks each version of an accepted reply, and loadOver()
 * follows before the next input.
 */
#include "update_fuzz_body.h"

#include "app/data/update/update_check.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace {

LogoLoad& checker() {
    static LogoLoad* const c = [] {
        auto* made = new LogoLoad(false);
        made->setExpiryAction([] {});
        made->setDelayFunction([] { return 3600000; });
        made->setLauncher([](const QString&, const QStringList& arguments) {
            if (arguments.size() != 1 || arguments[0].count(QLatin1Char('#')) != 7) __builtin_trap();
            return false;  // the check goes on as if the updater had not started
        });
        return made;
    }();
    return *c;
}

}  // namespace

void fuzzUpdateReplyOnce(const std::uint8_t* data, std::size_t size) {
    LogoLoad& c = checker();
    if (!c.finishedSlot(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)))) return;
    for (const UpdateVersionRecord& r : c.versionList()) {
        long long sum = 0;
        for (long long part : {r.Major, r.Minor, r.Build, r.Revision, r.MajorRevision, r.MinorRevision}) {
            if (part < 0) __builtin_trap();
            // Parts are decimal digits without a carry limit: 3, 0, 5, 2, 0, 0 gives 305200.
            sum = sum * 10 + part;
        }
        if (sum != r.versionNumber) __builtin_trap();
    }
    c.loadOver();
}
