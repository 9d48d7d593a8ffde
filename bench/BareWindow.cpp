// SPDX-License-Identifier: MIT
#include "BareWindow.h"

#include <cmath>

// Fills a grid row by row with children that the returned window owns.
std::unique_ptr<QWidget> bareWindow(int children, QSize size)
{
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    // Rounded up so that every child finds a cell: 10 children give 4 columns.
    const int columns = int(std::ceil(std::sqrt(double(children))));
    const int width = size.width() / columns;
    const int height = size.height() / columns;
    for (int n = 0; n < children; ++n) {
        auto *child = new QWidget(window.get());
        child->setGeometry((n % columns) * width, (n / columns) * height, width - 1, height - 1);
    }
    return window;
}
