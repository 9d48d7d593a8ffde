#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

BoxWatcher::BoxWatcher(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    m_timer.start();
}

BoxWatcher::~BoxWatcher()
{
    // Never leave a box behind for the next test.
    m_hold = false;
    while (dismissOpenBox())
        QCoreApplication::processEvents();
}

bool BoxWatcher::boxIsOpen() const
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
}

bool BoxWatcher::dismissOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return false;
    QAbstractButton *ok = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
    if (!ok)
        return false;
    QTest::mouseClick(ok, Qt::LeftButton);
    return true;
}

QStringList BoxWatcher::texts() const
{
    QStringList result;
    for (const SeenBox &box : m_boxes)
        result << box.text;
    return result;
}

void BoxWatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        // A later box may be built at the same address; only an open one counts as seen.
        m_recorded = nullptr;
        return;
    }
    if (box != m_recorded) {
        m_recorded = box;
        m_boxes.append({box->windowTitle(), box->text(), box->icon()});
        if (m_action) {
            m_timer.stop();
            std::exchange(m_action, {})();
            m_timer.start();
        }
    }
    if (!m_hold) {
        m_recorded = nullptr;
        dismissOpenBox();
    }
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

std::unique_ptr<TForm1> makeForm(quint16 port)
{
    auto form = std::make_unique<TForm1>();
    form->ServerSocket1->Port = port;
    form->ClientSocket1->Port = port;
    form->show();
    return form;
}

QStringList lines(const QPlainTextEdit *memo)
{
    return memo->toPlainText().split(QLatin1Char('\n'));
}

QString captions(const TForm1 &form)
{
    QString result;
    for (const QPushButton *cell : {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9})
        result += cell->text().isEmpty() ? QStringLiteral(".") : cell->text();
    return result;
}

QString enabledCells(const TForm1 &form)
{
    QString result;
    for (const QPushButton *cell : {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9})
        result += cell->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return result;
}

void typeText(QWidget *widget, const QString &text)
{
    for (const char32_t codePoint : text.toUcs4()) {
        const QString one = QString::fromUcs4(&codePoint, 1);
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, one, Qt::NoModifier);
    }
}
