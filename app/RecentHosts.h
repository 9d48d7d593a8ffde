// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The hosts this copy last joined, newest first, as the user typed them; kept in the
// user's settings.
QStringList RecentHosts();
// Puts the host first, once, keeping the newest ten.
void RememberHost(const QString &host);
