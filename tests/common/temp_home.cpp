/*
 * Moves HOME and three XDG variables into a new temporary folder and puts the old values back at
 * the end. The environment belongs to the whole process, so objects that overlap must end in the
 * reverse order of their making.
 */
#include "temp_home.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <sys/stat.h>

namespace {
void restore(const char* name, const QByteArray& value) {
    // Null means the variable was not set before; one that was set but empty comes back empty.
    if (value.isNull())
        unsetenv(name);
    else
        setenv(name, value.constData(), 1);
}
QByteArray save(const char* name) {
    const char* v = std::getenv(name);
    return v ? QByteArray(v) : QByteArray();
}
}  // namespace

TempHome::TempHome()
    : dir_(new QTemporaryDir(QDir::tempPath() + "/orlane-home-XXXXXX")),
      oldHome_(save("HOME")),
      oldConfig_(save("XDG_CONFIG_HOME")),
      oldRuntime_(save("XDG_RUNTIME_DIR")),
      oldData_(save("XDG_DATA_HOME")) {
    const QByteArray p = dir_->path().toUtf8();
    setenv("HOME", p.constData(), 1);
    setenv("XDG_CONFIG_HOME", (p + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (p + "/.local/share").constData(), 1);
    const QByteArray rt = p + "/.run";
    ::mkdir(rt.constData(), 0700);
    setenv("XDG_RUNTIME_DIR", rt.constData(), 1);
}

TempHome::~TempHome() {
    restore("HOME", oldHome_);
    restore("XDG_CONFIG_HOME", oldConfig_);
    restore("XDG_RUNTIME_DIR", oldRuntime_);
    restore("XDG_DATA_HOME", oldData_);
}

QString TempHome::path() const { return dir_->path(); }
