// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "platform/Codepage.h"
#include "support/QtCodepage.h"

#include <functional>
#include <stdexcept>

namespace bench {
namespace {

// Times the program's own Windows-1250 conversion against Qt's converter, for lines sent and for
// lines read, in nanoseconds per line. codepage() prepares the sample lines and their bytes,
// compare() runs both conversions in alternating rounds, and nanosecondsPerLine() appends one
// figure per round to the list it is given. The medians of those lists decide whether a result
// passes.
constexpr int kRounds = 9;
constexpr int kLinesPerRound = 100000;
constexpr double kGoalRatio = 1.0;

// What a chat carries: Polish lines, the chat flood's small messages, and a line with an
// emoji, which the code page lacks.
QList<QString> chatTexts()
{
    QList<QString> texts {QStringLiteral("Cześć! Zagramy jeszcze raz? Świetna gra, gratuluję wygranej."),
                          QStringLiteral("Żółw gęśli jaźń — ładnie, że się udało."),
                          QStringLiteral("Dzięki za grę 😀 do jutra")};
    // The numbers run from 0 to 85710 (6 * 14285), so these messages differ in length as well as
    // in content. With the three lines above there are ten, and a round of 100000 converts each of
    // them 10000 times.
    for (int n = 0; n < 7; ++n)
        texts.append(QStringLiteral("hej, wiadomosc nr %1").arg(n * 14285));
    return texts;
}

// One round's nanoseconds per line.
template <typename Line>
void nanosecondsPerLine(const QList<Line> &lines, const std::function<qsizetype(const Line &)> &convert, QList<double> &rounds)
{
    // Adding up the sizes keeps each conversion's result in use, so that the optimizer has no
    // reason to drop the work being timed. The list must not be empty, as its size is the divisor
    // below.
    qsizetype sink = 0;
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kLinesPerRound; ++n)
        sink += convert(lines[n % lines.size()]);
    // A round that takes 50000 us gives 50000 * 1000 / 100000 = 500 ns per line.
    const double perLine = microseconds(Clock::now() - start) * 1000 / kLinesPerRound;
    if (sink == 0)
        throw std::runtime_error("the conversions produced nothing");
    rounds.append(perLine);
}

template <typename Line>
Result compare(const QString &name, const QList<Line> &lines, const std::function<qsizetype(const Line &)> &table,
               const std::function<qsizetype(const Line &)> &converter)
{
    QList<double> tableRounds, converterRounds;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            nanosecondsPerLine(lines, table, tableRounds);
            nanosecondsPerLine(lines, converter, converterRounds);
        } else {
            nanosecondsPerLine(lines, converter, converterRounds);
            nanosecondsPerLine(lines, table, tableRounds);
        }
    }
    Result result;
    result.name = name;
    result.unit = QStringLiteral("ns/line");
    result.measured = median(tableRounds);
    result.baseline = median(converterRounds);
    result.goal = QStringLiteral("<= %1x").arg(kGoalRatio, 0, 'f', 1);
    result.pass = result.measured <= result.baseline * kGoalRatio;
    result.notes << QStringLiteral("the program's table against Qt's converter (ICU) as the Linux copies used it, "
                                   "%1 rounds of %2 lines taking turns first, medians")
                        .arg(kRounds)
                        .arg(kLinesPerRound);
    return result;
}

} // namespace

QList<Result> codepage(const Settings &)
{
    if (!QtCodepagePresent())
        throw std::runtime_error("this Qt has no Windows-1250 converter to measure against");
    const QList<QString> texts = chatTexts();
    // Qt's converter makes the bytes, so that both readers get the same input and the reading
    // figures do not rest on ToWire().
    QList<QByteArray> received;
    for (const QString &text : texts)
        received.append(QtCodepageToWire(text));
    return {
        compare<QString>(QStringLiteral("Windows-1250, a chat line sent"), texts,
                         [](const QString &text) { return ToWire(text).size(); },
                         [](const QString &text) { return QtCodepageToWire(text).size(); }),
        compare<QByteArray>(QStringLiteral("Windows-1250, a chat line read"), received,
                            [](const QByteArray &bytes) { return FromWire(bytes).size(); },
                            [](const QByteArray &bytes) { return QtCodepageFromWire(bytes).size(); }),
    };
}

} // namespace bench
