// SPDX-License-Identifier: MIT
#include "support/Resumable.h"

#include "network/page/WebGuest.h"
#include "network/resume/GuestResume.h"
#include "platform/WinSocket.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// Sets up a host and a guest window, joins them by clicks and reads back what they show. The
// factories set ports and time limits before any connection exists; joinResumable() then clicks
// through joinAt() and waits on resumableOnBoth(), which finds the host's side through hostSeat().
// These texts are matched against memo lines, so they must equal what the windows print.
const QString kHostWaits = u"Gracz2 stracił połączenie — czekam na jego powrót (do 2 min)..."_s;
const QString kGuestWaits = u"Połączenie przerwane — łączę ponownie..."_s;
const QString kResumed = u"Połączenie wznowione!"_s;

std::unique_ptr<TForm1> makeResumableHost(int holdMilliseconds, int silenceMilliseconds)
{
    auto host = makeForm(freePort());
    host->WebGuest1->Port = freePort();
    host->Timings.holdMilliseconds = holdMilliseconds;
    host->Timings.silenceMilliseconds = silenceMilliseconds;
    return host;
}

std::unique_ptr<TForm1> makeResumableGuest(quint16 gamePort, quint16 pagePort, int holdMilliseconds, int silenceMilliseconds)
{
    auto guest = makeForm(gamePort);
    guest->WebGuest1->Port = pagePort;
    guest->Timings.holdMilliseconds = holdMilliseconds;
    guest->Timings.silenceMilliseconds = silenceMilliseconds;
    return guest;
}

void joinAt(TForm1 &host, TForm1 &guest, const QString &address)
{
    // The host goes first, so that its port is open when the guest connects.
    QTest::mouseClick(host.Button1, Qt::LeftButton);
    guest.eSerwerHost->setText(address);
    QTest::mouseClick(guest.bConnect, Qt::LeftButton);
}

bool resumableOnBoth(const TForm1 &host, const TForm1 &guest)
{
    return hostSeat(host) && hostSeat(host)->Resumable() && guest.ClientSocket1->Socket()->Resumable();
}

bool joinResumable(TForm1 &host, TForm1 &guest, const QString &address)
{
    joinAt(host, guest, address);
    return QTest::qWaitFor([&] { return resumableOnBoth(host, guest); }, kTimeout);
}

TCustomWinSocket *hostSeat(const TForm1 &host)
{
    // Two connections give nullptr just as none does, so callers must check.
    return host.ServerSocket1->ActiveConnections() == 1 ? host.ServerSocket1->Connections(0) : nullptr;
}

bool bothSaid(const TForm1 &host, const TForm1 &guest, const QString &line, int timeout)
{
    // Whole lines are compared, not parts of them, and both memos must hold the line in the same
    // check.
    return QTest::qWaitFor([&] { return lines(host.Memo1).contains(line) && lines(guest.Memo1).contains(line); }, timeout);
}

void sendChat(TForm1 &form, const QString &text)
{
    form.Edit1->setText(text);
    QTest::mouseClick(form.bSendText, Qt::LeftButton);
}

QStringList endOfGame(const BoxWatcher &watcher, const TForm1 &host, qsizetype hostBefore, const TForm1 &guest, qsizetype guestBefore)
{
    const auto without = [](const QString &line) {
        // The lookahead keeps lines that do not begin with the given text. Escaping matters: in
        // "(do 2 min)..." bare brackets would form a group and the line would never match.
        return QRegularExpression(u"^(?!"_s + QRegularExpression::escape(line) + u")"_s);
    };
    // Sorted, so that two games whose boxes came in a different order still compare equal.
    QStringList seen = watcher.texts();
    seen.sort();
    return seen + QStringList {u"host:"_s} + lines(host.Memo1).mid(hostBefore).filter(without(kHostWaits))
        + QStringList {u"guest:"_s} + lines(guest.Memo1).mid(guestBefore).filter(without(kGuestWaits));
}
