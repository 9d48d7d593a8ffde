// SPDX-License-Identifier: MIT
#include "app/Announcer.h"

TAnnouncer::TAnnouncer(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Powiadomienia"));
    resize(0, 0);
    hide();
}

void TAnnouncer::Announce(const QString &text)
{
    setAccessibleName(text);
    hide();
    show();
}
