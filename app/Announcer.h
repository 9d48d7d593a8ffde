// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QWidget>

// One text told to a screen reader: a widget of no size whose accessible role is a
// notification, named by the text for as long as it lives.
class TNotice : public QWidget {
    Q_OBJECT

public:
    TNotice(QWidget *window, const QString &text);
};

// Tells a screen reader what happened without taking the focus. Screen readers speak a
// notification as it appears, while a line added to a log that has no focus goes unspoken.
// A reader reads a notification's name only when it comes to it, so each text is a
// notification of its own: one renamed for each text would make a reader that has fallen
// behind say the newest text in place of the ones before it.
class TAnnouncer : public QObject {
    Q_OBJECT

public:
    explicit TAnnouncer(QWidget *window);

    void Announce(const QString &text);

private:
    QWidget *m_window;
    QList<TNotice *> m_notices;
};
