// SPDX-License-Identifier: MIT
#include "app/Options.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The path is read from the environment at run time. An unset variable gives an empty string,
// which program() turns into a failure before it starts anything.
QString zenkaroBinary()
{
    return QString::fromLocal8Bit(qgetenv("ZENKARO_BINARY"));
}

} // namespace

class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program name
        QTest::addColumn<int>("port");               // when the program goes on
        QTest::addColumn<int>("exitCode");           // -1: the program goes on
        QTest::addColumn<int>("webPort");            // when the program goes on

        QTest::newRow("no arguments") << QStringList{} << 30 << -1 << 8030;
        QTest::newRow("--port 4000") << QStringList{u"--port"_s, u"4000"_s} << 4000 << -1 << 8030;
        QTest::newRow("--port=1") << QStringList{u"--port=1"_s} << 1 << -1 << 8030;
        // The accepted range is pinned at both ends: 1 and 65535 go on, while 0 and 65536 end with
        // exit code 2.
        QTest::newRow("--port 65535") << QStringList{u"--port"_s, u"65535"_s} << 65535 << -1 << 8030;
        QTest::newRow("--port 0") << QStringList{u"--port"_s, u"0"_s} << 0 << 2 << 8030;
        QTest::newRow("--port 65536") << QStringList{u"--port"_s, u"65536"_s} << 0 << 2 << 8030;
        QTest::newRow("--port=-1") << QStringList{u"--port=-1"_s} << 0 << 2 << 8030;
        QTest::newRow("--port abc") << QStringList{u"--port"_s, u"abc"_s} << 0 << 2 << 8030;
        QTest::newRow("--port=") << QStringList{u"--port="_s} << 0 << 2 << 8030;
        // A sign is refused even when the number itself would be in range.
        QTest::newRow("--port +5") << QStringList{u"--port"_s, u"+5"_s} << 0 << 2 << 8030;
        QTest::newRow("--port 1.5") << QStringList{u"--port"_s, u"1.5"_s} << 0 << 2 << 8030;
        QTest::newRow("--port without a value") << QStringList{u"--port"_s} << 0 << 2 << 8030;
        // Unlike --port, --web-port takes 0: the program goes on and keeps the 0 as it is.
        QTest::newRow("--web-port 0") << QStringList{u"--web-port"_s, u"0"_s} << 30 << -1 << 0;
        QTest::newRow("--web-port=9000 --port 4000") << QStringList{u"--web-port=9000"_s, u"--port"_s, u"4000"_s} << 4000 << -1 << 9000;
        QTest::newRow("--web-port 65536") << QStringList{u"--web-port"_s, u"65536"_s} << 0 << 2 << 0;
        // The space is part of the argument, as if quoted in a shell, so the value is refused
        // although 80 alone would be in range.
        QTest::newRow("--web-port \" 80\"") << QStringList{u"--web-port"_s, u" 80"_s} << 0 << 2 << 0;
        QTest::newRow("unknown option") << QStringList{u"--colour"_s} << 0 << 2 << 8030;
        QTest::newRow("stray argument") << QStringList{u"localhost"_s} << 0 << 2 << 8030;
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, port);
        QFETCH(int, exitCode);
        QFETCH(int, webPort);

        // The parser expects the program's name as the first element, so it is put before the
        // row's arguments.
        const StartOptions options = ParseCommandLine(QStringList{u"zenkaro"_s} + arguments);
        // A row with -1 needs an empty optional and no text at all. Any other row needs that exact
        // code and an error message, and its two port columns are not compared.
        if (exitCode < 0) {
            QVERIFY(!options.exitCode.has_value());
            QCOMPARE(int(options.port), port);
            QCOMPARE(int(options.webPort), webPort);
            QVERIFY(options.error.isEmpty());
            QVERIFY(options.output.isEmpty());
        } else {
            // QVERIFY returns from the test on failure, so the empty optional is never
            // dereferenced below.
            QVERIFY(options.exitCode.has_value());
            QCOMPARE(*options.exitCode, exitCode);
            QVERIFY(!options.error.isEmpty());
        }
    }

    // Each row looks for one piece of text, so --help has a row for each option its output must
    // name.
    void earlyExit_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("--help") << u"--help"_s << u"--port"_s;
        QTest::newRow("-h") << u"-h"_s << u"--port"_s;
        QTest::newRow("--help names --no-internet") << u"--help"_s << u"--no-internet"_s;
        QTest::newRow("--help names --web-port") << u"--help"_s << u"--web-port"_s;
        // The macro must expand to a string literal, or QStringLiteral does not compile.
        QTest::newRow("--version") << u"--version"_s << QStringLiteral(ZENKARO_VERSION);
    }

    void earlyExit()
    {
        QFETCH(QString, option);
        QFETCH(QString, mentions);
        const StartOptions options = ParseCommandLine({u"zenkaro"_s, option});
        QVERIFY(options.exitCode.has_value());
        QCOMPARE(*options.exitCode, 0);
        QVERIFY2(options.output.contains(mentions), qPrintable(options.output));
        QVERIFY(options.error.isEmpty());
    }

    // The last row shows that the switch still works after an option that takes a value.
    void internet_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("internet");
        QTest::newRow("no arguments") << QStringList{} << true;
        QTest::newRow("--no-internet") << QStringList{u"--no-internet"_s} << false;
        QTest::newRow("--port 4000 --no-internet") << QStringList{u"--port"_s, u"4000"_s, u"--no-internet"_s} << false;
    }

    void internet()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, internet);
        const StartOptions options = ParseCommandLine(QStringList{u"zenkaro"_s} + arguments);
        QVERIFY(!options.exitCode.has_value());
        QCOMPARE(options.internet, internet);
    }

    void program_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("writesOutput");
        QTest::addColumn<bool>("writesError");
        QTest::addColumn<QString>("says");

        QTest::newRow("--port 0") << QStringList{u"--port"_s, u"0"_s} << 2 << false << true
                                  << u"zenkaro: Invalid port '0': give a number from 1 to 65535.\n"_s;
        QTest::newRow("unknown option") << QStringList{u"--colour"_s} << 2 << false << true
                                        << u"zenkaro: Unknown option 'colour'.\n"_s;
        QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << true << false
                                   << u"zenkaro %1\n"_s.arg(QStringLiteral(ZENKARO_VERSION));
        QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << true << false
                                << u"Zenkaro Online: kółko i krzyżyk dla dwóch graczy przez sieć."_s;
    }

    // The built program: options are read before any window is needed.
    void program()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(bool, writesOutput);
        QFETCH(bool, writesError);
        QFETCH(QString, says);

        const QString binary = zenkaroBinary();
        QVERIFY2(!binary.isEmpty(), "ZENKARO_BINARY is not set");
        QProcess process;
        process.start(binary, arguments);
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
            QFAIL("the program did not exit");
        }
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QByteArray output = process.readAllStandardOutput();
        const QByteArray error = process.readAllStandardError();
        QCOMPARE(!output.trimmed().isEmpty(), writesOutput);
        QVERIFY2(error.trimmed().isEmpty() != writesError, error.constData());
        // Whole, its letters as the system's 8-bit texts spell them, its lines ended as the
        // system ends a text's lines (Windows with a carriage return before each line feed).
        QByteArray said = writesError ? error : output;
        said.replace("\r\n", "\n");
        QVERIFY2(said.contains(says.toLocal8Bit()), said.constData());
    }
};

// No test here creates a widget, so an application object without a GUI is enough for QProcess.
QTEST_GUILESS_MAIN(OptionsTest)
#include "tst_options.moc"
