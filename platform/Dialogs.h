// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <QObject>

#include <exception>
#include <functional>

// The executable's file name, cut at its first ".", every character after the first in
// lower case. Captions every box the program opens.
QString ApplicationTitle();

// The title rule above applied to a given file name (without its folder).
QString ApplicationTitleFor(const QString &fileName);

// Modal notice with one "OK" button; returns once the user has dismissed it. Socket and
// timer events go on being handled meanwhile.
void ShowMessage(const QString &text);

// The text the error box shows for an exception message: a "." is added when the last
// character sorts after ".".
QString ErrorBoxText(const QString &message);

// Whether a notice or error box is open now (its event loop is running).
bool ModalBoxIsOpen();

// Runs the action once no box is open any more, at once when none is. An action already
// waiting for the same context is not queued twice; one whose context is gone is dropped.
void WhenNoBoxIsOpen(QObject *context, std::function<void()> action);

// The error box: the stop icon, the message (see ErrorBoxText) and "OK".
void ShowErrorBox(const QString &message);

// Shows an escaped exception in the error box. Exceptions of other kinds than the
// program's own are shown with an empty text.
void ShowException(std::exception_ptr error);
