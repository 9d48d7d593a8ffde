// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// Tells a screen reader what happened without taking the focus: a widget of no size whose
// accessible role is a notification, named by the text and shown anew for each. Screen
// readers speak a notification as it appears, while a line added to a log that has no
// focus goes unspoken.
class TAnnouncer : public QWidget {
    Q_OBJECT

public:
    explicit TAnnouncer(QWidget *parent);

    void Announce(const QString &text);
};
