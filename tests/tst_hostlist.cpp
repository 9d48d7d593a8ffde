// SPDX-License-Identifier: MIT
// The host field's list of recent hosts: what a join leaves in it and how a person uses it.

#include "support/TestSupport.h"

#include "app/RecentHosts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The entries the open list shows, top to bottom.
QStringList shown(const TForm1 &form)
{
    const QAbstractItemModel *model = form.eSerwerHost->completer()->completionModel();
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->index(row, 0).data().toString();
    return result;
}

} // namespace

class HostListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useOwnSettings();
    }

    void init()
    {
        QSettings(u"zenkaro"_s, u"zenkaro"_s).clear();
        m_port = freePort();
        QVERIFY(m_server.listen(QHostAddress::Any, m_port));
        m_form = makeForm(m_port);
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get(), kTimeout));
    }

    void cleanup()
    {
        m_form.reset();
        m_server.close();
    }

    // The last ten hosts joined, newest first and each once; a failed attempt leaves none.
    void joinsAreRemembered()
    {
        const BoxWatcher boxes;
        QStringList expected;
        for (int n = 1; n <= 11; ++n)
            join(u"127.0.0.%1"_s.arg(n));
        join(u"127.0.0.3"_s);
        m_server.close();
        m_form->eSerwerHost->selectAll();
        typeText(m_form->eSerwerHost, u"127.0.0.12"_s);
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(m_form->Memo1).last().startsWith(u"Nastąpił błąd!"_s), kTimeout);
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);

        expected << u"127.0.0.3"_s;
        for (int n = 11; n >= 2; --n)
            if (n != 3)
                expected << u"127.0.0.%1"_s.arg(n);
        QCOMPARE(RecentHosts(), expected);

        // A second copy started later offers them too, moving into the field by Tab.
        auto later = makeForm(m_port);
        later->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(later.get(), kTimeout));
        QCOMPARE(later->eSerwerHost->text(), u"localhost"_s);
        later->bConnect->setFocus();
        QTest::keyClick(later->bConnect, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(later->eSerwerHost->completer()->popup()->isVisible(), kTimeout);
        QCOMPARE(shown(*later), expected);
        QTest::keyClick(later->eSerwerHost->completer()->popup(), Qt::Key_Escape);
    }

    void listOpensAndChooses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Down key, everything") << QString() << QStringList{u"127.0.0.2"_s, u"localhost"_s}
                                              << u"127.0.0.2"_s;
        QTest::newRow("typing, the matches") << u"loc"_s << QStringList{u"localhost"_s} << u"localhost"_s;
    }

    void listOpensAndChooses()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        QFETCH(QString, chosen);
        const BoxWatcher boxes;
        join(u"localhost"_s);
        join(u"127.0.0.2"_s);

        m_form->eSerwerHost->setFocus();
        m_form->eSerwerHost->clear();
        QAbstractItemView *list = m_form->eSerwerHost->completer()->popup();
        if (typed.isEmpty())
            QTest::keyClick(m_form->eSerwerHost, Qt::Key_Down);
        else
            QTest::keyClicks(m_form->eSerwerHost, typed);
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kTimeout);
        QCOMPARE(shown(*m_form), offered);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_form->eSerwerHost->text(), chosen);
        QVERIFY(!list->isVisible());
        QCOMPARE(boxes.texts(), QStringList());
    }

private:
    void join(const QString &host)
    {
        m_form->eSerwerHost->selectAll();
        typeText(m_form->eSerwerHost, host);
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(m_form->Memo1).endsWith(u"Trwa Tura Przeciwnika..."_s), kTimeout);
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->bConnect->text(), u"Podłącz się do gry"_s, kTimeout);
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    std::unique_ptr<TForm1> m_form;
};

QTEST_MAIN(HostListTest)
#include "tst_hostlist.moc"
