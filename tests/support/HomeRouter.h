// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

class TForm1;

// Runs a command to its end and gives its standard output; empty when it failed. The event
// loop goes on meanwhile: on busy cores a command takes a while, and the program's timers (a
// lease's renewal among them) must not wait for it.
QString RunTool(const QString &program, const QStringList &arguments);
// The same, in the home router's namespace.
QString InRouter(const QStringList &command);

// Whether the router's miniupnpd serves, from the LAN: its description over UPnP, or
// NAT-PMP's address. It logs that it listens before its loop serves, while a router the
// program meets has long been serving.
bool RouterAnswers(bool upnp);

// Whether the router's firewall lets the internet through to the port of the host's stable
// IPv6 address on the LAN (home-router.sh's 2001:db8:1::5).
bool PinholeOpen(quint16 port);

// What a friend in the named network namespace gets when it loads the host's page from
// that address and port, as a browser would: the whole answer, or what came of it.
QByteArray LoadPageFrom(const QString &space, const QHostAddress &address, quint16 webPort);

// The guest, in the named network namespace, joins where its host field says; true once
// it can chat.
bool JoinFrom(const QString &space, TForm1 &guest);
