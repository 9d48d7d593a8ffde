// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

class TForm1;

// What a friend in the named network namespace gets when it loads the host's page from
// that address and port, as a browser would: the whole answer, or what came of it.
QByteArray LoadPageFrom(const QString &space, const QHostAddress &address, quint16 webPort);

// The guest, in the named network namespace, joins where its host field says; true once
// it can chat.
bool JoinFrom(const QString &space, TForm1 &guest);
