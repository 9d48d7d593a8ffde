// SPDX-License-Identifier: MIT
// The Windows installer and its uninstaller, each run silently in a Windows of its own under
// Wine, as a player's computer gets them.

#include "Wine.h"
#include "WindowsPlayer.h"

#include "support/PeerLink.h"

#include "support/Timeouts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

namespace {

// Checks the built installer from the outside, through its exit codes and the files, shortcut and
// registry keys it leaves in a Wine prefix. Each test that installs makes a new WinePrefix, so no
// test sees another's traces, and makes sure that error() is empty before running anything. The
// constants hold Windows paths; onDriveC turns them into Linux paths for file checks, while
// registry checks use the keys as they stand. The program file's own resources are read without
// Wine.
const QString kProgramFolder = QStringLiteral("C:\\Program Files\\Zenkaro Online");
const QString kShortcut = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Zenkaro Online.lnk");
// The parent key is kept apart so that uninstallEntries can look at all its entries. It must stay
// above kUninstallKey, which is built from it when the file's constants are initialised in order.
const QString kUninstallKeys = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallKey = kUninstallKeys + QStringLiteral("\\Zenkaro Online");
const QString kSettingsKey = QStringLiteral("HKCU\\Software\\zenkaro\\zenkaro");

QString windowsBuild()
{
    return qEnvironmentVariable("ZENKARO_WINDOWS_DIR");
}

// The name has to match what the packaging script writes, for example zenkaro-setup-0.9.0.exe:
// upgradesInPlace looks for the script's result under it.
QString installer(const QString &folder, const QString &version)
{
    return QDir(folder).filePath(QStringLiteral("zenkaro-setup-%1.exe").arg(version));
}

QString programFile(const QString &name)
{
    return kProgramFolder + QLatin1Char('\\') + name;
}

// Counts by name among the keys of all installed programs. Without /s, reg lists only the subkeys'
// names, so each entry counts once, and a second one under a longer name, such as one with a
// version added, would count too.
int uninstallEntries(const WinePrefix &windows)
{
    QProcess reg;
    reg.setProcessEnvironment(windows.environment());
    reg.start(QStringLiteral(ZENKARO_WINE), {QStringLiteral("reg"), QStringLiteral("query"), kUninstallKeys});
    reg.waitForFinished(kTimeout);
    return QString::fromLocal8Bit(reg.readAll()).count(QStringLiteral("Zenkaro Online"));
}

} // namespace

class InstallerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void programFileDescribesItself();
    void refusesOlderWindows_data();
    void refusesOlderWindows();
    void installsAndUninstalls_data();
    void installsAndUninstalls();
    void upgradesInPlace();
};

// When this fails, Qt Test runs none of the other tests, so a missing build is reported once and
// not as a series of odd failures.
void InstallerTest::initTestCase()
{
    QVERIFY2(!windowsBuild().isEmpty(), "ZENKARO_WINDOWS_DIR names no Windows build");
    QVERIFY2(QFileInfo::exists(installer(windowsBuild(), QStringLiteral(ZENKARO_VERSION))),
             qPrintable(installer(windowsBuild(), QStringLiteral(ZENKARO_VERSION))));
}

// What Explorer shows of the program file: the game's icon, and its name and version.
void InstallerTest::programFileDescribesItself()
{
    const QString program = QDir(windowsBuild()).filePath(QStringLiteral("zenkaro/zenkaro.exe"));
    // Takes the raw bytes of one resource type out of the program file with wrestool, which must
    // be installed on the computer running the tests.
    const auto resource = [&](const QString &type) {
        QProcess wrestool;
        wrestool.start(QStringLiteral("wrestool"), {QStringLiteral("-x"), QStringLiteral("--raw"), QStringLiteral("--type=") + type, program});
        wrestool.waitForFinished(kTimeout);
        return wrestool.readAllStandardOutput();
    };
    // The group of the .ico's pictures: its entries are those of the packaged file, each
    // with the size of its picture.
    QFile packaged(QStringLiteral(ZENKARO_ICON));
    QVERIFY(packaged.open(QIODevice::ReadOnly));
    const QByteArray ico = packaged.readAll();
    const QByteArray group = resource(QStringLiteral("14"));
    // An .ico starts with a 6-byte header whose byte 4 is the low byte of the picture count. The
    // resource has the same header, but entries of 14 bytes where the file has 16: four pictures
    // give 6 + 56 = 62.
    QCOMPARE(group.size(), 6 + 14 * int(quint8(ico[4])));
    QCOMPARE(group.first(6), ico.first(6));
    for (int n = 0; n < quint8(ico[4]); ++n)
        QCOMPARE(group.mid(6 + 14 * n, 12), ico.mid(6 + 16 * n, 12));

    const QByteArray version = resource(QStringLiteral("16"));
    // The whole resource is read as UTF-16 without following its structure. The binary parts
    // become meaningless characters, which do no harm as only known keys are searched for.
    const QString strings = QString::fromUtf16(reinterpret_cast<const char16_t *>(version.constData()), version.size() / 2);
    const auto value = [&](const QString &key) {
        // The zero character after the key makes it match only where the name ends, not as the
        // beginning of a longer one.
        const qsizetype at = strings.indexOf(key + QChar(0));
        if (at < 0)
            return QString();
        // Zeros end the key and pad the value to its alignment, so all of them are skipped; the
        // value then runs to the next zero. A missing key gives an empty string, which fails the
        // checks below.
        qsizetype start = at + key.size();
        while (start < strings.size() && strings[start] == QChar(0))
            ++start;
        return strings.mid(start, strings.indexOf(QChar(0), start) - start);
    };
    QCOMPARE(value(QStringLiteral("ProductName")), QStringLiteral("Zenkaro Online"));
    QCOMPARE(value(QStringLiteral("ProductVersion")), QStringLiteral(ZENKARO_VERSION));
    QCOMPARE(value(QStringLiteral("FileVersion")), QStringLiteral(ZENKARO_VERSION));
    QVERIFY(value(QStringLiteral("FileDescription")).contains(QStringLiteral("kółko i krzyżyk")));
    QVERIFY(value(QStringLiteral("LegalCopyright")).startsWith(QStringLiteral("Copyright (c) 2026 Zenkaro Online developers")));
    // The numbers Explorer sorts by: the same version in the fixed part.
    const qsizetype fixed = version.indexOf(QByteArray::fromHex("bd04effe"));
    // The offsets used below count from the start of this fixed block.
    QVERIFY(fixed > 0);
    const QStringList parts = QStringLiteral(ZENKARO_VERSION).split(QLatin1Char('.'));
    const auto word = [&](qsizetype offset) { return qFromLittleEndian<quint16>(version.constData() + fixed + offset); };
    // Each half of the version is a 32-bit little-endian number with the more significant part in
    // its high word, so the major number lies at 10, behind the minor one at 8. For 1.2.3, the
    // words at 8, 10 and 14 are 2, 1 and 3. ZENKARO_VERSION needs three parts for this.
    QCOMPARE(word(10), parts[0].toUShort());
    QCOMPARE(word(8), parts[1].toUShort());
    QCOMPARE(word(14), parts[2].toUShort());
}

void InstallerTest::refusesOlderWindows_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("Windows 7") << QStringLiteral("win7");
    QTest::newRow("Windows 8.1") << QStringLiteral("win81");
}

void InstallerTest::refusesOlderWindows()
{
    QFETCH(QString, version);
    // The version goes to winecfg before the installer starts, so the installer sees an old
    // Windows from the beginning.
    const WinePrefix windows(version);
    QVERIFY2(windows.error().isEmpty(), qPrintable(windows.error()));
    const WinePrefix::Run setup = windows.run(installer(windowsBuild(), QStringLiteral(ZENKARO_VERSION)), {QStringLiteral("/S")});
    QVERIFY(setup.finished);
    // The exact code is asked for, so a crash, which gives -1, or another failure does not pass as
    // a refusal.
    QCOMPARE(setup.exitCode, 3);
    // The refusal has to come before anything is written: neither the folder nor the uninstall
    // entry may exist.
    QVERIFY(!QFileInfo::exists(windows.onDriveC(kProgramFolder)));
    QVERIFY(!windows.registryKeyExists(kUninstallKey));
}

void InstallerTest::installsAndUninstalls_data()
{
    QTest::addColumn<QStringList>("uninstallArguments");
    // Whether the settings key still exists after uninstalling. Both rows expect everything else
    // to be gone.
    QTest::addColumn<bool>("settingsKept");
    QTest::newRow("settings kept") << QStringList{QStringLiteral("/S")} << true;
    QTest::newRow("settings removed when asked") << QStringList{QStringLiteral("/S"), QStringLiteral("/REMOVESETTINGS")} << false;
}

void InstallerTest::installsAndUninstalls()
{
    QFETCH(QStringList, uninstallArguments);
    QFETCH(bool, settingsKept);
    const WinePrefix windows;
    QVERIFY2(windows.error().isEmpty(), qPrintable(windows.error()));

    // /S runs the installer silently. Without it, a window would wait for a click that never
    // comes.
    const WinePrefix::Run setup = windows.run(installer(windowsBuild(), QStringLiteral(ZENKARO_VERSION)), {QStringLiteral("/S")});
    QVERIFY(setup.finished);
    QCOMPARE(setup.exitCode, 0);
    // Everything the program needs is beside it, as in the folder it was built into.
    for (const QString &file : {QStringLiteral("zenkaro.exe"), QStringLiteral("platforms\\qwindows.dll"), QStringLiteral("uninstall.exe")})
        QVERIFY2(QFileInfo::exists(windows.onDriveC(programFile(file))), qPrintable(file));
    QVERIFY(QFileInfo::exists(windows.onDriveC(kShortcut)));
    QCOMPARE(windows.registryValue(kUninstallKey, QStringLiteral("DisplayName")), QStringLiteral("Zenkaro Online"));
    QCOMPARE(windows.registryValue(kUninstallKey, QStringLiteral("DisplayVersion")), QStringLiteral(ZENKARO_VERSION));
    QCOMPARE(windows.registryValue(kUninstallKey, QStringLiteral("Publisher")), QStringLiteral("Zenkaro Online developers"));
    QCOMPARE(windows.registryValue(kUninstallKey, QStringLiteral("DisplayIcon")), programFile(QStringLiteral("zenkaro.exe,0")));
    // reg shows a number as hexadecimal with 0x in front, which toUInt accepts in base 16. A
    // missing value reads as an empty string, becomes 0 and fails. The unit is kilobytes, so this
    // asks for roughly a megabyte or more.
    QVERIFY(windows.registryValue(kUninstallKey, QStringLiteral("EstimatedSize")).toUInt(nullptr, 16) > 1000);
    QCOMPARE(uninstallEntries(windows), 1);

    // The installed program starts from its folder alone, with no search path of Wine's.
    const WinePrefix::Run version = windows.run(windows.onDriveC(programFile(QStringLiteral("zenkaro.exe"))), {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.output, QStringLiteral("zenkaro " ZENKARO_VERSION));

    // The installed libraries play a game against a Linux copy.
    {
        // The block ends the game before the uninstaller runs, as the player uses libraries from
        // the very folder that has to disappear.
        ProcessGame game(Side::Host);
        // onDriveC gives a Linux path, as windowsPlayer expects; that function turns it into a
        // path on drive Z:.
        game.program = windowsPlayer(windows, windows.onDriveC(kProgramFolder));
        QVERIFY2(game.start(), qPrintable(game.player->transcript()));
        game.player->command(QStringLiteral("click b5"));
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.window), QStringLiteral("....X...."), kTimeout);
        QTest::mouseClick(game.window->b1, Qt::LeftButton);
        // A move has gone each way by now: the Windows host's X reached the Linux window, and the
        // guest's O came back. The zeros in the second group fall on the two marked squares.
        QTRY_COMPARE_WITH_TIMEOUT(game.player->board(), QStringLiteral("O...X.... 011101111"), kTimeout);
    }

    // What the program kept for the player, as it keeps the recent hosts.
    QVERIFY(windows.setRegistryValue(kSettingsKey, QStringLiteral("recent"), QStringLiteral("laptop.local")));
    const WinePrefix::Run uninstall = windows.run(windows.onDriveC(programFile(QStringLiteral("uninstall.exe"))), uninstallArguments);
    QVERIFY(uninstall.finished);
    QCOMPARE(uninstall.exitCode, 0);
    // The check right after the run relies on run() waiting for every process in the prefix, since
    // the folder may be removed by a process other than the one started. On failure the message
    // lists what was left behind.
    QVERIFY2(!QFileInfo::exists(windows.onDriveC(kProgramFolder)),
             qPrintable(QDir(windows.onDriveC(kProgramFolder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ')));
    QVERIFY(!QFileInfo::exists(windows.onDriveC(kShortcut)));
    QVERIFY(!windows.registryKeyExists(kUninstallKey));
    // The key was written just before uninstalling, so its absence can only mean that the
    // uninstaller removed it.
    QCOMPARE(windows.registryKeyExists(kSettingsKey), settingsKept);
}

void InstallerTest::upgradesInPlace()
{
    // An earlier version, with a file this one no longer has.
    QTemporaryDir earlier;
    QVERIFY(earlier.isValid());
    const QString folder = earlier.filePath(QStringLiteral("zenkaro"));
    // The target must not exist yet: cp -r would otherwise put the copy inside it, as
    // zenkaro/zenkaro, and the package would have the wrong layout.
    QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), QDir(windowsBuild()).filePath(QStringLiteral("zenkaro")), folder}) == 0);
    QFile dropped(QDir(folder).filePath(QStringLiteral("dropped.txt")));
    QVERIFY(dropped.open(QIODevice::WriteOnly));
    dropped.close();
    // Packs the copied folder as version 0.9.0. The earlier version is thus today's build with one
    // extra file and another number, so any difference after the upgrade comes from the installer.
    QProcess package;
    package.setProcessChannelMode(QProcess::MergedChannels);
    package.start(QStringLiteral(ZENKARO_PACKAGE_SCRIPT),
                  {folder, earlier.path(), QStringLiteral("0.9.0"), QStringLiteral(ZENKARO_ICON)});
    QVERIFY(package.waitForFinished(4 * kTimeout));
    QVERIFY2(package.exitCode() == 0, package.readAll().constData());

    const WinePrefix windows;
    QVERIFY2(windows.error().isEmpty(), qPrintable(windows.error()));
    QCOMPARE(windows.run(installer(earlier.path(), QStringLiteral("0.9.0")), {QStringLiteral("/S")}).exitCode, 0);
    // Shows that the earlier version really is in place, extra file included; otherwise the file's
    // absence after the upgrade would prove nothing.
    QCOMPARE(windows.registryValue(kUninstallKey, QStringLiteral("DisplayVersion")), QStringLiteral("0.9.0"));
    QVERIFY(QFileInfo::exists(windows.onDriveC(programFile(QStringLiteral("dropped.txt")))));

    // The new installer runs over the old installation, with no uninstall in between.
    QCOMPARE(windows.run(installer(windowsBuild(), QStringLiteral(ZENKARO_VERSION)), {QStringLiteral("/S")}).exitCode, 0);
    QCOMPARE(windows.registryValue(kUninstallKey, QStringLiteral("DisplayVersion")), QStringLiteral(ZENKARO_VERSION));
    // The upgrade has to take over the existing entry, not add a second one beside it.
    QCOMPARE(uninstallEntries(windows), 1);
    QVERIFY(!QFileInfo::exists(windows.onDriveC(programFile(QStringLiteral("dropped.txt")))));
    QVERIFY(QFileInfo::exists(windows.onDriveC(programFile(QStringLiteral("zenkaro.exe")))));
    QVERIFY(QFileInfo::exists(windows.onDriveC(kShortcut)));
}

QTEST_MAIN(InstallerTest)
#include "tst_win_installer.moc"
