// SPDX-License-Identifier: MIT
// What both systems' LAN discovery share: which games seen are listed and in what order, and
// the names games are announced and found under.

#include "network/lan/Discovery.h"
#include "network/lan/SeenGames.h"
#include "platform/UserName.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// These match the digits written in the events: play() turns the 4 in "seen ola 4" into the family
// with toInt().
constexpr int kV4 = 4;
constexpr int kV6 = 6;

// "g01", "g02", ... in the order they are seen.
QString crowdName(int n)
{
    // Padding to two digits makes name order the same as the order seen; without it "g10" would
    // sort before "g2". This holds up to g99, so the crowds built from Discovery::kShownGames must
    // stay below 100.
    return u"g%1"_s.arg(n, 2, 10, QChar(u'0'));
}

// The host is derived from the name, so listed() can tell whether a game came back with its own
// answer or another's.
LanGame answer(const QString &name)
{
    return LanGame {name, name + u".local"_s, u"192.168.1.20"_s, 30};
}

// Plays events on the games seen, one a line:
//     seen NAME FAMILY    the system saw the game through that family's place
//     gone NAME FAMILY    the game was withdrawn there
//     answer NAME         resolving the game answered
//     crowd N             games g01 .. gN seen through IPv4 and answered, in that order
// and returns the names of the games pushed out of the offered ones, in turn.
QStringList play(SeenGames &games, const QStringList &events)
{
    QStringList pushedOut;
    // A place is a pair whose first number is 1 throughout this file, so places here differ only
    // by family. Appeared() returns a name only when the newcomer pushes another game out.
    const auto seen = [&](const QString &name, int family) {
        if (const std::optional<QString> out = games.Appeared(name, {1, family}))
            pushedOut << *out;
    };
    for (const QString &event : events) {
        const QStringList words = event.split(u' ');
        if (words[0] == u"seen"_s) {
            seen(words[1], words[2].toInt());
        } else if (words[0] == u"gone"_s) {
            games.Forget(words[1], {1, words[2].toInt()});
        } else if (words[0] == u"answer"_s) {
            // Passed on even when the game was never seen; one of the rows relies on that.
            games.Answer(words[1], answer(words[1]));
        } else {
            // Each game is answered before the next is seen, so a game pushed out by a later one
            // already has its answer.
            for (int n = 1; n <= words[1].toInt(); ++n) {
                seen(crowdName(n), kV4);
                games.Answer(crowdName(n), answer(crowdName(n)));
            }
        }
    }
    return pushedOut;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList names(const QList<LanGame> &games)
{
    QStringList result;
    for (const LanGame &game : games)
        result << game.name;
    return result;
}

// Both ends are included; a range whose start is past its end gives an empty list.
QStringList crowdNames(int from, int to)
{
    QStringList result;
    for (int n = from; n <= to; ++n)
        result << crowdName(n);
    return result;
}

} // namespace

class LanGamesTest : public QObject {
    Q_OBJECT

private slots:
    void listed_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("pushedOut");
        // Expected lists follow this limit, but the row that withdraws g30 also needs a crowd of
        // at least 30, so the limit cannot go below 29.
        const int shown = Discovery::kShownGames;
        QTest::newRow("answered") << QStringList {u"seen ola 4"_s, u"answer ola"_s} << QStringList {u"ola"_s}
                                  << QStringList();
        QTest::newRow("seen, not yet answered") << QStringList {u"seen ola 4"_s} << QStringList() << QStringList();
        // Ignoring case, b and B tie, and the exact comparison then puts B (U+0042) before b
        // (U+0062). C is seen before B yet listed last, so the order seen plays no part.
        QTest::newRow("name order: case aside, then exactly")
            << QStringList {u"seen b 4"_s, u"seen C 4"_s, u"seen B 4"_s, u"seen a 4"_s, u"answer b"_s, u"answer C"_s,
                            u"answer B"_s, u"answer a"_s}
            << QStringList {u"a"_s, u"B"_s, u"b"_s, u"C"_s} << QStringList();
        QTest::newRow("Polish letters sort after plain ones")
            << QStringList {u"seen Łukasz 4"_s, u"seen Zosia 4"_s, u"answer Łukasz"_s, u"answer Zosia"_s}
            << QStringList {u"Zosia"_s, u"Łukasz"_s} << QStringList();
        QTest::newRow("seen through two places: listed once")
            << QStringList {u"seen ola 4"_s, u"seen ola 6"_s, u"seen ola 4"_s, u"answer ola"_s}
            << QStringList {u"ola"_s} << QStringList();
        QTest::newRow("withdrawn through one of two places: stays")
            << QStringList {u"seen ola 4"_s, u"seen ola 6"_s, u"answer ola"_s, u"gone ola 4"_s}
            << QStringList {u"ola"_s} << QStringList();
        // A game lasts as long as one place still has it: the first "gone" leaves IPv6, the second
        // leaves nothing.
        QTest::newRow("withdrawn through every place: gone")
            << QStringList {u"seen ola 4"_s, u"seen ola 6"_s, u"answer ola"_s, u"gone ola 4"_s, u"gone ola 6"_s}
            << QStringList() << QStringList();
        QTest::newRow("withdrawn where it was not seen: stays")
            << QStringList {u"seen ola 4"_s, u"answer ola"_s, u"gone ola 6"_s, u"gone kasia 4"_s}
            << QStringList {u"ola"_s} << QStringList();
        // Going drops the answer too, so the second "seen" starts over and the game stays unlisted
        // until it is resolved again.
        QTest::newRow("back after going: answered anew")
            << QStringList {u"seen ola 4"_s, u"answer ola"_s, u"gone ola 4"_s, u"seen ola 4"_s} << QStringList()
            << QStringList();
        QTest::newRow("an answer for a game not seen is no answer")
            << QStringList {u"answer ola"_s, u"seen ola 4"_s} << QStringList() << QStringList();
        QTest::newRow("as many as are shown") << QStringList {u"crowd %1"_s.arg(shown)} << crowdNames(1, shown)
                                             << QStringList();
        QTest::newRow("one more pushes out the first seen")
            << QStringList {u"crowd %1"_s.arg(shown + 1)} << crowdNames(2, shown + 1) << QStringList {crowdName(1)};
        // Seeing g01 through IPv6 adds a place but does not make it newer. When zz arrives g01 is
        // still the oldest, so it is pushed out rather than g02.
        QTest::newRow("seen again, it keeps its first moment")
            << QStringList {u"crowd %1"_s.arg(shown), u"seen g01 6"_s, u"seen zz 4"_s, u"answer zz"_s}
            << crowdNames(2, shown) + QStringList {u"zz"_s} << QStringList {crowdName(1)};
        // A game pushed out is set aside with its answer, not forgotten. Once g30 leaves, g01 is
        // listed again with no new "seen" or "answer" event.
        QTest::newRow("a newer one gone: the one pushed out is back, as answered")
            << QStringList {u"crowd %1"_s.arg(shown + 1), u"gone g30 4"_s}
            << crowdNames(1, 29) + crowdNames(31, shown + 1) << QStringList {crowdName(1)};
        // Here zz takes g01's place at once but is not listed before its answer, so the list is
        // one short of the limit.
        QTest::newRow("not yet answered still takes its place among those shown")
            << QStringList {u"crowd %1"_s.arg(shown), u"seen zz 4"_s} << crowdNames(2, shown) << QStringList {crowdName(1)};
    }

    void listed()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, pushedOut);
        SeenGames games;
        QCOMPARE(play(games, events), pushedOut);
        QCOMPARE(names(games.Games()), listed);
        // Guards against answers being mixed up between games, which comparing names alone would
        // miss.
        for (const LanGame &game : games.Games())
            QCOMPARE(game.host, answer(game.name).host);
        QVERIFY(games.Offered().size() <= Discovery::kShownGames);
        games.Clear();
        QVERIFY(games.Games().isEmpty());
        QCOMPARE(games.Offered(), QStringList());
    }

    // Resolved newest first: the offered names in the order they were first seen, latest first.
    void offeredNewestFirst()
    {
        SeenGames games;
        // The crowd pushes out g01 and g02, and x pushes out g03. Seeing g10 again must not move
        // it to the front.
        play(games, {u"crowd %1"_s.arg(Discovery::kShownGames + 2), u"seen g10 6"_s, u"seen x 4"_s});
        QStringList expected {u"x"_s};
        // Counts down from the newest of the crowd until the limit is reached; x takes one slot,
        // so the last name added is g04.
        for (int n = Discovery::kShownGames + 2; expected.size() < Discovery::kShownGames; --n)
            expected << crowdName(n);
        QCOMPARE(games.Offered(), expected);
        QVERIFY(games.Answered(crowdName(10)));
        // x was seen but never answered, y was never seen: both count as not answered.
        QVERIFY(!games.Answered(u"x"_s));
        QVERIFY(!games.Answered(u"y"_s));
        QCOMPARE(games.Places(crowdName(10)), (QList<SeenGames::Place> {{1, kV4}, {1, kV6}}));
        QCOMPARE(games.Places(u"y"_s), QList<SeenGames::Place>());
    }

    void instanceName_data()
    {
        QTest::addColumn<QString>("serviceName");
        QTest::addColumn<QString>("instanceName");
        QTest::newRow("plain") << u"ola@laptop"_s << u"ola@laptop._zenkaro._tcp.local"_s;
        // Dots separate the labels of a DNS name, so one inside the user's name gets a backslash;
        // otherwise it would split the name in two. The doubled backslash is C++ spelling for a
        // single one.
        QTest::newRow("a dot in the user's name") << u"jan.kowalski@pc"_s << u"jan\\.kowalski@pc._zenkaro._tcp.local"_s;
        QTest::newRow("a backslash") << u"dom\\ola@pc"_s << u"dom\\\\ola@pc._zenkaro._tcp.local"_s;
        QTest::newRow("Polish letters and a space") << u"Łukasz@żółw #2"_s << u"Łukasz@żółw #2._zenkaro._tcp.local"_s;
    }

    void instanceName()
    {
        QFETCH(QString, serviceName);
        QFETCH(QString, instanceName);
        QCOMPARE(ServiceInstanceName(serviceName), instanceName);
        QCOMPARE(ServiceNameOf(instanceName), serviceName);
    }

    // Only the reading direction is tested, as these are spellings that ServiceInstanceName() does
    // not produce, or names that are not a game's. For the latter the result is empty.
    void serviceNameOf_data()
    {
        QTest::addColumn<QString>("instanceName");
        QTest::addColumn<QString>("serviceName");
        QTest::newRow("the root's dot") << u"ola@laptop._zenkaro._tcp.local."_s << u"ola@laptop"_s;
        QTest::newRow("the domain in capitals") << u"ola@laptop._ZENKARO._TCP.Local"_s << u"ola@laptop"_s;
        // The three digits are decimal: 032 is 32, a space. Read as octal it would be 26, a
        // control character.
        QTest::newRow("a space as a decimal escape") << u"ola\\032kowalska@pc._zenkaro._tcp.local"_s
                                                     << u"ola kowalska@pc"_s;
        // The escapes stand for bytes, not characters: 197 and 129 are 0xC5 0x81, which only
        // together decode to Ł. They have to be gathered before the UTF-8 is decoded.
        QTest::newRow("UTF-8 in decimal escapes") << u"\\197\\129ukasz@pc._zenkaro._tcp.local"_s << u"Łukasz@pc"_s;
        QTest::newRow("an escaped letter") << u"\\ola@pc._zenkaro._tcp.local"_s << u"ola@pc"_s;
        QTest::newRow("another service") << u"ola@laptop._http._tcp.local"_s << QString();
        // The dot has no backslash, so a and b are two labels, while a game's name is a single
        // one.
        QTest::newRow("a name below the game's") << u"a.b._zenkaro._tcp.local"_s << QString();
        QTest::newRow("no name") << u"._zenkaro._tcp.local"_s << QString();
        QTest::newRow("the service type alone") << u"_zenkaro._tcp.local"_s << QString();
        QTest::newRow("another domain") << u"ola@laptop._zenkaro._tcp.example.org"_s << QString();
        QTest::newRow("a byte over 255") << u"ola\\256@pc._zenkaro._tcp.local"_s << QString();
        QTest::newRow("a backslash at the end") << u"ola\\"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void serviceNameOf()
    {
        QFETCH(QString, instanceName);
        QFETCH(QString, serviceName);
        QCOMPARE(ServiceNameOf(instanceName), serviceName);
    }

    // The user's and the computer's names, within DNS-SD's 63 bytes.
    void gameServiceName_data()
    {
        QTest::addColumn<QString>("computer");
        QTest::newRow("short") << u"laptop"_s;
        // 70 bytes are over the limit even before the user's name is added, so this row forces
        // shortening.
        QTest::newRow("long") << QString(70, u'c');
    }

    void gameServiceName()
    {
        QFETCH(QString, computer);
        const QString name = GameServiceName(computer);
        QCOMPARE(name, SafeServiceName(UserName() + u'@' + computer));
        // The user's part comes through whole, so what is cut is the computer's name.
        QVERIFY(name.startsWith(SafeServiceName(UserName() + u'@')));
        // Measured in UTF-8 bytes, not characters: a letter such as Ł takes two.
        QVERIFY(name.toUtf8().size() <= 63);
        // Whatever characters the real user's name holds, escaping and reading back must return
        // the same name.
        QCOMPARE(ServiceNameOf(ServiceInstanceName(name)), name);
    }
};

QTEST_GUILESS_MAIN(LanGamesTest)
#include "tst_lan_games.moc"
