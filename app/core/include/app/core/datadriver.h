#pragma once

#include <QDateTime>
#include <QMutex>

// Base of the data drivers: a lock for the driver's cached data and the time
// it was last brought up to date.
class DataDriver {
public:
    DataDriver() = default;
    virtual ~DataDriver() = default;
    DataDriver(const DataDriver&) = delete;
    DataDriver& operator=(const DataDriver&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    QMutex* mutex() { return &mutex_; }

    QDateTime lastUpdateTime() const { return lastUpdate_; }
    void setLastUpdateTime(const QDateTime& when) { lastUpdate_ = when; }

protected:
    QMutex mutex_;
    QDateTime lastUpdate_;
};
