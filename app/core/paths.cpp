#include "app/core/paths.h"

#include <QCoreApplication>
#include <QDir>

QString userDataDir() {
    return QDir::homePath() + QStringLiteral("/Orlane/");
}

QString appDir() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
