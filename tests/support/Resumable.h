// SPDX-License-Identifier: MIT
#pragma once

#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <memory>

class TCustomWinSocket;

// The status lines of a gap in the connection.
extern const QString kHostWaits;
extern const QString kGuestWaits;
extern const QString kResumed;

// A host window of this version that serves the page, and so keeps a game across a drop.
std::unique_ptr<TForm1> makeResumableHost(int holdMilliseconds = 120000, int silenceMilliseconds = 9000);
// A guest window that joins a host's game port and reaches its page port on the ports given.
std::unique_ptr<TForm1> makeResumableGuest(quint16 gamePort, quint16 pagePort, int holdMilliseconds = 120000,
                                           int silenceMilliseconds = 9000);

// The host hosts and the guest joins it at address, each with a click.
void joinAt(TForm1 &host, TForm1 &guest, const QString &address);
// Both ends can take the game up again after a drop.
bool resumableOnBoth(const TForm1 &host, const TForm1 &guest);
// joinAt(), then true once resumableOnBoth().
bool joinResumable(TForm1 &host, TForm1 &guest, const QString &address);

// The host's one guest, or nullptr.
TCustomWinSocket *hostSeat(const TForm1 &host);

bool bothSaid(const TForm1 &host, const TForm1 &guest, const QString &line, int timeout = kTimeout);

// Types a chat line and sends it, as a player does.
void sendChat(TForm1 &form, const QString &text);

// How a game ended, to compare with another: the boxes in order of their texts, then each
// side's status lines from the counts given, without the lines of a gap.
QStringList endOfGame(const BoxWatcher &watcher, const TForm1 &host, qsizetype hostBefore, const TForm1 &guest,
                      qsizetype guestBefore);
