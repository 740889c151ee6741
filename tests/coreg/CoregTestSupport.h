#pragma once
// Shared pieces of the registration tests: raw volume files for the reference scripts and a host
// that records what the registration stores.

#include "coreg/RegistrationHost.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

#include <vector>

template <typename T> inline bool writeRaw(const QString& path, const std::vector<T>& values) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto bytes = static_cast<qint64>(values.size() * sizeof(T));
    return file.write(reinterpret_cast<const char*>(values.data()), bytes) == bytes;
}

template <typename T> inline std::vector<T> readRaw(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<T> values(static_cast<size_t>(bytes.size()) / sizeof(T));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(T));
    return values;
}

// Installed for its lifetime; counts and keeps every matrix stored.
class RecordingRegistrationHost final : public RegistrationHost {
public:
    explicit RecordingRegistrationHost(bool documentOpen = true) : documentOpen(documentOpen) {
        setRegistrationHost(this);
    }
    ~RecordingRegistrationHost() override { setRegistrationHost(nullptr); }
    RecordingRegistrationHost(const RecordingRegistrationHost&) = delete;
    RecordingRegistrationHost& operator=(const RecordingRegistrationHost&) = delete;
    bool hasAnatomicalDocument() const override { return documentOpen; }
    void storeRegistrationMatrix(const C3dMatrix& matrix) override {
        stored = matrix;
        storeCount++;
    }
    bool documentOpen;
    C3dMatrix stored;
    int storeCount = 0;
};
