// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A Windows of its own under Wine: a fresh prefix in a temporary folder, made as a new
// computer is, reporting the Windows version given, and gone with the object, every Wine
// process in it ended first.
class WinePrefix {
public:
    explicit WinePrefix(const QString &windowsVersion = QStringLiteral("win10"));
    ~WinePrefix();
    WinePrefix(const WinePrefix &) = delete;
    WinePrefix &operator=(const WinePrefix &) = delete;

    // Empty once the prefix is ready; what went wrong otherwise.
    const QString &error() const { return m_error; }

    struct Run {
        int exitCode = -1;
        bool finished = false;
        QString output;
    };
    // Runs a Windows program (a path of this computer, or a Windows path), waits for it and
    // for every process it started in the prefix, as an uninstaller hands over to a copy of
    // itself and returns at once.
    Run run(const QString &program, const QStringList &arguments = {}) const;

    // The Linux path of a file in the prefix's C: drive, for a Windows path under C:\.
    QString onDriveC(const QString &windowsPath) const;
    // A registry value as reg.exe shows it; empty when the key or the value is not there.
    QString registryValue(const QString &key, const QString &name) const;
    bool registryKeyExists(const QString &key) const;
    bool setRegistryValue(const QString &key, const QString &name, const QString &value) const;

    QProcessEnvironment environment() const { return m_environment; }

private:
    bool wine(const QStringList &arguments, Run &result) const;

    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
    QString m_error;
};
