// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// Faults in the path between a host and its guest, made on the test's own network
// (support/OwnNetwork.h).
enum class Fault { Dropped, Reset, LinkDown, Unreachable };

// The host's address, on loopback; a rule can then tell the way to the host by it.
extern const QString kFaultyHostAddress;
// Puts kFaultyHostAddress on loopback.
bool addFaultyHostAddress();

// Breaks the path to the host's game and page ports; mendPaths() mends every break.
bool breakPath(Fault fault, quint16 gamePort, quint16 pagePort);
bool mendPaths();

// A suite that breaks paths: the host's address is put on loopback first, and every break,
// the keepalive's timings included, is mended after each case.
class NetFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
};
