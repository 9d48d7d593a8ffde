// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QWidget>

// A widget of no size whose accessible role is a notification: the text it is named by is
// what a screen reader says as it appears.
class Notice : public QWidget {
    Q_OBJECT

public:
    explicit Notice(QWidget *window);
};

// Tells a screen reader what happened without taking the focus. Screen readers speak a
// notification as it appears, while a line added to a log that has no focus goes unspoken.
// A reader reads a notification's name only when it comes to it, so each text goes to a
// notification other than the last few: one renamed for each text would make a reader that
// has fallen behind say the newest text in place of the ones before it.
class Announcer : public QObject {
    Q_OBJECT

public:
    explicit Announcer(QWidget *window);

    void Announce(const QString &text);

private:
    QWidget *m_window;
    // Made as they are first needed, then taken in turn.
    QList<Notice *> m_notices;
    qsizetype m_newest = -1;
};
