// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

class QByteArray;

// The QR code of a text, one pixel for each module, black on white, inside the quiet zone
// of four modules that readers need around it; a null image when the text fits no code.
QImage QrCodeImage(const QByteArray &text);
