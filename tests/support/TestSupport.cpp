// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTest>

// Builds the main window for a test and turns its memo and board into plain text that a test can
// compare. Nothing connects here: the port is only stored for both roles.
std::unique_ptr<TForm1> makeForm(quint16 port)
{
    // Must precede the constructor, so that the window never sees the user's own settings.
    useOwnSettings();
    auto form = std::make_unique<TForm1>();
    form->ServerSocket1->Port = port;
    form->ClientSocket1->Port = port;
    form->show();
    return form;
}

QStringList lines(const QPlainTextEdit *memo)
{
    // An empty memo gives one empty line, not an empty list.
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
    // Going by code point keeps a surrogate pair together in one key event.
    for (const char32_t codePoint : text.toUcs4()) {
        const QString one = QString::fromUcs4(&codePoint, 1);
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, one, Qt::NoModifier);
    }
}
