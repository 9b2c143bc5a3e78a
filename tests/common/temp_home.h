#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <memory>

class QTemporaryDir;

// Points HOME (and the XDG folders derived from it) at a fresh temporary
// folder for the lifetime of the object, so tests that touch the per-user
// data folder never see the real one or each other's.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const;  // without trailing "/"

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray oldHome_, oldConfig_, oldRuntime_, oldData_;
};

// A fixture with its own HOME.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};
