// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextDocument>
#include <QtMath>

#include <optional>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// What a control shows as its text, whatever its kind; a null text for controls that
// show none.
QString shownText(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(widget))
        return memo->toPlainText();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    return QString();
}

// The size a control's text takes in the control's own font, the room the control and its
// style leave for it (margins kept) and the area the text is painted in (beyond it, cut).
struct TextFit {
    QString text;
    QSize needed;
    QSize room;
    QSize painted;
};

bool within(QSize needed, QSize room)
{
    return needed.width() <= room.width() && needed.height() <= room.height();
}

std::optional<TextFit> textFit(const QWidget *widget)
{
    const QString text = shownText(widget);
    if (text.isEmpty())
        return std::nullopt;
    QStyle *style = widget->style();
    const QFontMetrics metrics = widget->fontMetrics();
    const auto oneLine = [&](const QString &line) {
        return metrics.size(Qt::TextSingleLine | Qt::TextShowMnemonic, line);
    };

    if (const auto *button = qobject_cast<const QPushButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        // With no text in the option the style adds only its margins, not the least width
        // it prefers for any button with a text.
        const QSize margins = style->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), button);
        const QRect label = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return TextFit{text, oneLine(text), button->contentsRect().size() - margins, label.size()};
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->contentsRect();
        option.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.state |= QStyle::State_Sunken;
        // QLineEdit keeps 2 px left and right and 1 px above and below its text.
        const QRect room = style->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins())
                               .adjusted(2, 1, -2, -1);
        return TextFit{text, oneLine(text), room.size(), room.size()};
    }
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(widget)) {
        const QString first = text.section(u'\n', 0, 0);
        const int margin = qCeil(memo->document()->documentMargin());
        const QRect room = memo->viewport()->contentsRect().marginsRemoved({margin, margin, margin, margin});
        return TextFit{first, oneLine(first), room.size(), room.size()};
    }
    if (const auto *group = qobject_cast<const QGroupBox *>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = text;
        option.textAlignment = group->alignment();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        // The style places the title by its text; what lies outside the box is cut.
        const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group)
                                .intersected(group->rect());
        return TextFit{text, oneLine(text), title.size(), title.size()};
    }
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return TextFit{text, oneLine(text), label->contentsRect().size(), label->contentsRect().size()};
    return std::nullopt;
}

// Too narrow as designed to keep the style's margins around its text in the faces that
// stand in for "MS Sans Serif"; its text still shows whole. Controls keep their places.
const QStringList kTightControls = {u"bConnect"_s};

QWidget *control(const TForm1 &form, const QString &name)
{
    return form.findChild<QWidget *>(name);
}

// A designed place; a width of 0 stands for "as wide as the control's text".
QRect designedPlace(const QWidget *widget, QRect place)
{
    if (place.width() == 0)
        place.setWidth(widget->sizeHint().width());
    return place;
}

// The controls of the left column with their places as designed.
const QList<std::pair<QString, QRect>> kLeftColumn = {
    {u"Memo1"_s, QRect(8, 0, 185, 97)},
    {u"bConnect"_s, QRect(8, 104, 97, 25)},
    {u"Button1"_s, QRect(112, 104, 75, 25)},
    {u"eSerwerHostLabel"_s, QRect(8, 128, 0, 13)},
    {u"eSerwerHost"_s, QRect(8, 144, 185, 21)},
    {u"GroupBox1"_s, QRect(0, 168, 200, 232)},
};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void window()
    {
        auto form = makeForm(freePort());
        QCOMPARE(form->windowTitle(), u"Zenkaro Online"_s);
        QCOMPARE(form->size(), QSize(600, 400));
        static_assert(std::is_same_v<decltype(TForm1::isServer), unsigned char>);
        QCOMPARE(int(form->isServer), 0);
        QCOMPARE(form->font().family(), u"MS Sans Serif"_s);
        QCOMPARE(form->font().pointSize(), 8);
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place"); // width 0: as wide as its text
        QTest::addColumn<QString>("text"); // null: no text to check
        QTest::addColumn<bool>("enabled");

        const QString form = u"TForm1"_s;
        const QString none;
        QTest::newRow("Panel1") << u"Panel1"_s << form << QRect(200, 0, 400, 400) << none << true;
        QTest::newRow("Panel2") << u"Panel2"_s << u"Panel1"_s << QRect(128, 0, 10, 400) << none << true;
        QTest::newRow("Panel3") << u"Panel3"_s << u"Panel1"_s << QRect(264, 0, 10, 400) << none << true;
        QTest::newRow("Panel4") << u"Panel4"_s << u"Panel1"_s << QRect(0, 120, 400, 10) << none << true;
        QTest::newRow("Panel5") << u"Panel5"_s << u"Panel1"_s << QRect(0, 256, 400, 10) << none << true;
        QTest::newRow("Label1") << u"Label1"_s << u"Panel1"_s << QRect(160, 0, 230, 13) << none << true;
        const int columns[] = {24, 160, 296};
        const int rows[] = {24, 152, 296};
        for (int n = 1; n <= 9; ++n) {
            const QString cell = u"b%1"_s.arg(n);
            QTest::newRow(qPrintable(cell)) << cell << u"Panel1"_s
                                            << QRect(columns[(n - 1) % 3], rows[(n - 1) / 3], 80, 80) << u""_s
                                            << false;
        }
        QTest::newRow("Memo1") << u"Memo1"_s << form << QRect(8, 0, 185, 97) << u"Witamy w grze Zenkaro!"_s << true;
        QTest::newRow("bConnect") << u"bConnect"_s << form << QRect(8, 104, 97, 25) << u"Podłącz się do gry"_s
                                  << true;
        QTest::newRow("eSerwerHost") << u"eSerwerHost"_s << form << QRect(8, 144, 185, 21) << u"localhost"_s
                                     << true;
        QTest::newRow("eSerwerHostLabel") << u"eSerwerHostLabel"_s << form << QRect(8, 128, 0, 13)
                                          << u"Wpisz Host lub IP do serwera:"_s << true;
        QTest::newRow("GroupBox1") << u"GroupBox1"_s << form << QRect(0, 168, 200, 232) << u"Rozmowy:"_s << true;
        QTest::newRow("Memo2") << u"Memo2"_s << u"GroupBox1"_s << QRect(5, 64, 190, 161) << u""_s << true;
        QTest::newRow("Edit1") << u"Edit1"_s << u"GroupBox1"_s << QRect(8, 16, 185, 21) << u""_s << false;
        QTest::newRow("bSendText") << u"bSendText"_s << u"GroupBox1"_s << QRect(8, 40, 89, 25) << u"Wyslij -->"_s
                                   << false;
        QTest::newRow("Button1") << u"Button1"_s << form << QRect(112, 104, 75, 25) << u"Stwórz grę"_s << true;
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(bool, enabled);

        auto form = makeForm(freePort());
        QWidget *widget = control(*form, name);
        QVERIFY2(widget, qPrintable(name));
        QVERIFY(widget->parentWidget());
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), designedPlace(widget, place));
        QVERIFY(widget->isVisible());
        QCOMPARE(widget->isEnabled(), enabled);
        if (!text.isNull())
            QCOMPARE(shownText(widget), text);
    }

    void labelShowsOneLine()
    {
        auto form = makeForm(freePort());
        QVERIFY(!form->Label1->text().isEmpty());
        QVERIFY(!form->Label1->text().contains(QLatin1Char('\n')));
        QCOMPARE(form->eSerwerHostLabel->buddy(), form->eSerwerHost);
    }

    void logs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("status log") << u"Memo1"_s;
        QTest::newRow("chat log") << u"Memo2"_s;
    }

    void logs()
    {
        QFETCH(QString, name);
        auto form = makeForm(freePort());
        auto *memo = form->findChild<QPlainTextEdit *>(name);
        QVERIFY(memo);
        const QString before = memo->toPlainText();
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        memo->setFocus();
        QTest::keyClicks(memo, u"abc"_s);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QCOMPARE(memo->toPlainText(), before);
    }

    void colours()
    {
        auto form = makeForm(freePort());
        const QImage board = form->Panel1->grab().toImage();
        const qreal scale = board.devicePixelRatio();
        for (const QPoint at : {QPoint(10, 390), QPoint(395, 140), QPoint(150, 10), QPoint(110, 200)})
            QCOMPARE(board.pixelColor(at * scale), QColor(Qt::white));
        for (const QWidget *bar : {form->Panel2, form->Panel3, form->Panel4, form->Panel5}) {
            QVERIFY2(bar->autoFillBackground(), qPrintable(bar->objectName()));
            QCOMPARE(bar->palette().color(QPalette::Window), QColor(Qt::black));
        }
    }

    void cellsAsDesigned_data()
    {
        QTest::addColumn<QString>("marks");   // "." for an empty cell
        QTest::addColumn<QString>("enabled"); // "1" enabled, "0" disabled
        QTest::newRow("empty, locked") << u"........."_s << u"000000000"_s;
        QTest::newRow("empty, open") << u"........."_s << u"111111111"_s;
        QTest::newRow("marks, the rest open") << u"XO.OX...."_s << u"001001111"_s;
        QTest::newRow("marks, locked") << u"XO.OX...."_s << u"000000000"_s;
        QTest::newRow("full") << u"XOXOXOXOX"_s << u"000000000"_s;
    }

    // The cells look, pixel for pixel, as the window was designed: push buttons on a panel
    // whose palette is white and gives disabled buttons black text, which they inherit.
    void cellsAsDesigned()
    {
        QFETCH(QString, marks);
        QFETCH(QString, enabled);
        auto form = makeForm(freePort());
        QVERIFY(QTest::qWaitForWindowExposed(form.get(), kTimeout));

        // Hidden inside the window, it is drawn as active or inactive as the window is.
        QFrame designed(form.get());
        designed.hide();
        designed.setGeometry(form->Panel1->geometry());
        QPalette white = designed.palette();
        white.setColor(QPalette::Window, Qt::white);
        white.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::black);
        designed.setPalette(white);
        designed.setAutoFillBackground(true);

        const QList<QPushButton *> cells = {form->b1, form->b2, form->b3, form->b4, form->b5,
                                            form->b6, form->b7, form->b8, form->b9};
        for (qsizetype n = 0; n < cells.size(); ++n) {
            QPushButton *cell = cells[n];
            cell->setText(marks[n] == u'.' ? QString() : QString(marks[n]));
            cell->setEnabled(enabled[n] == u'1');
            auto *twin = new QPushButton(cell->text(), &designed);
            twin->setGeometry(cell->geometry());
            twin->setFont(cell->font());
            twin->setEnabled(cell->isEnabled());
        }

        const QImage shown = form->Panel1->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = designed.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (const QPushButton *cell : cells) {
            // With a margin of the board around it, where the cell's edge blends into it.
            const QRectF area = QRectF(cell->geometry().adjusted(-4, -4, 4, 4));
            const QRect pixels = QRectF(area.topLeft() * shown.devicePixelRatio(),
                                        area.size() * shown.devicePixelRatio())
                                     .toRect();
            QCOMPARE(shown.copy(pixels), expected.copy(pixels));
        }
    }

    void cellFont()
    {
        auto form = makeForm(freePort());
        const QFont windowFont = form->font();
        for (const QPushButton *cell : {form->b1, form->b2, form->b3, form->b4, form->b5, form->b6, form->b7,
                                        form->b8, form->b9}) {
            QCOMPARE(cell->font().family(), u"MS Sans Serif"_s);
            QCOMPARE(cell->font().pointSize(), 24);
            QVERIFY2(QFontInfo(cell->font()).pixelSize() > 2 * QFontInfo(windowFont).pixelSize(),
                     qPrintable(cell->objectName()));
        }
        // The other controls keep the window's font.
        for (const QWidget *other : {static_cast<QWidget *>(form->Memo1), static_cast<QWidget *>(form->bConnect),
                                     static_cast<QWidget *>(form->Memo2), static_cast<QWidget *>(form->Button1)})
            QCOMPARE(other->font().pointSize(), windowFont.pointSize());
    }

    // Disabled controls are skipped by the Tab key, so the order is read from the focus
    // chain itself.
    void tabOrder()
    {
        auto form = makeForm(freePort());
        QStringList order;
        QWidget *widget = form->b1;
        for (int steps = 0; steps < 100; ++steps) {
            if (widget->focusPolicy() & Qt::TabFocus)
                order << widget->objectName();
            widget = widget->nextInFocusChain();
            if (widget == form->b1)
                break;
        }
        const QStringList expected = {u"b1"_s,    u"b2"_s,          u"b3"_s,       u"b4"_s,     u"b5"_s,
                                      u"b6"_s,    u"b7"_s,          u"b8"_s,       u"b9"_s,     u"Memo1"_s,
                                      u"bConnect"_s, u"eSerwerHost"_s, u"Memo2"_s, u"Edit1"_s, u"bSendText"_s,
                                      u"Button1"_s};
        QCOMPARE(order, expected);
    }

    void tabKeyFollowsTheOrder()
    {
        auto form = makeForm(freePort());
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get(), kTimeout));
        form->Memo1->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), form->Memo1, kTimeout);
        // Edit1 and bSendText are disabled at start and skipped.
        const QList<QWidget *> expected = {form->bConnect, form->eSerwerHost, form->Memo2, form->Button1};
        for (QWidget *next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), next, kTimeout);
        }
    }

    // Every control a person can reach has a name for screen readers; a cell's name gives
    // its place and follows its mark.
    void accessibleNames()
    {
        auto form = makeForm(freePort());
        const auto nameOf = [](QWidget *widget) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            return accessible ? accessible->text(QAccessible::Name) : QString();
        };
        for (QWidget *widget : form->findChildren<QWidget *>()) {
            if (widget->focusPolicy() != Qt::NoFocus && !widget->objectName().startsWith(u"qt_"_s))
                QVERIFY2(!nameOf(widget).isEmpty(), qPrintable(widget->objectName()));
        }
        QCOMPARE(nameOf(form->b1), u"Pole lewy górny róg: puste"_s);
        QCOMPARE(nameOf(form->b5), u"Pole środek: puste"_s);
        form->ApplyBoardCode(u"200010000"_s);
        QCOMPARE(nameOf(form->b1), u"Pole lewy górny róg: O"_s);
        QCOMPARE(nameOf(form->b5), u"Pole środek: X"_s);
        form->ClearBoard();
        QCOMPARE(nameOf(form->b5), u"Pole środek: puste"_s);
    }

    void resize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wider") << QSize(900, 400);
        QTest::newRow("higher") << QSize(600, 650);
        QTest::newRow("both") << QSize(1000, 700);
    }

    void resize()
    {
        QFETCH(QSize, size);
        auto form = makeForm(freePort());
        form->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(form->size(), size, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(form->Panel1->geometry(), QRect(size.width() - 400, 0, 400, size.height()), kTimeout);
        for (const auto &[name, place] : kLeftColumn)
            QCOMPARE(control(*form, name)->geometry(), designedPlace(control(*form, name), place));
        // The grid stays where it was on the board panel.
        QCOMPARE(form->b5->geometry(), QRect(160, 152, 80, 80));
        QCOMPARE(form->Panel2->geometry(), QRect(128, 0, 10, 400));

        form->resize(600, 400);
        QTRY_COMPARE_WITH_TIMEOUT(form->Panel1->geometry(), QRect(200, 0, 400, 400), kTimeout);
    }

    void textsFit_data()
    {
        QTest::addColumn<bool>("hosting"); // "Stwórz grę" pressed: its caption is "Przerwij"
        QTest::addColumn<QString>("board");  // null: empty, as the window opens
        QTest::addColumn<int>("texts");
        QTest::newRow("at start") << false << QString() << 8;
        QTest::newRow("hosting") << true << QString() << 8;
        QTest::newRow("crosses") << false << u"111111111"_s << 17;
        QTest::newRow("noughts") << false << u"222222222"_s << 17;
    }

    // Every text of the window shows whole, the marks in the cells too. Qt reads the scale
    // factor once at start, so ctest runs this also under QT_SCALE_FACTOR 1.5 and 2.
    void textsFit()
    {
        QFETCH(bool, hosting);
        QFETCH(QString, board);
        QFETCH(int, texts);
        auto form = makeForm(freePort());
        if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty())
            QCOMPARE(form->devicePixelRatioF(), scale.toDouble());
        if (hosting) {
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            QCOMPARE(form->Button1->text(), u"Przerwij"_s);
        }
        if (!board.isNull())
            form->ApplyBoardCode(board);

        int checked = 0;
        QStringList cut;
        QStringList tight;
        for (const QWidget *widget : form->findChildren<QWidget *>()) {
            const std::optional<TextFit> fit = textFit(widget);
            if (!fit)
                continue;
            ++checked;
            const QString figures = u"%1 \"%2\": %3×%4 in %5×%6 (%7×%8 painted)"_s
                                        .arg(widget->objectName(), fit->text)
                                        .arg(fit->needed.width())
                                        .arg(fit->needed.height())
                                        .arg(fit->room.width())
                                        .arg(fit->room.height())
                                        .arg(fit->painted.width())
                                        .arg(fit->painted.height());
            if (!within(fit->needed, fit->painted))
                cut << figures;
            else if (!within(fit->needed, fit->room) && !kTightControls.contains(widget->objectName()))
                tight << figures;
        }
        QCOMPARE(checked, texts);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s)));
        QVERIFY2(tight.isEmpty(), qPrintable(tight.join(u"; "_s)));
    }

    // Renders the window as it opens, for the documentation and for a look by eye.
    void picture()
    {
        const QByteArray artifacts = qgetenv("ZENKARO_ARTIFACTS");
        QVERIFY2(!artifacts.isEmpty(), "ZENKARO_ARTIFACTS is not set");
        const QString folder = QString::fromLocal8Bit(artifacts);
        QVERIFY(QDir().mkpath(folder));

        auto form = makeForm(freePort());
        QVERIFY(QTest::qWaitForWindowExposed(form.get(), kTimeout));
        const QImage image = form->grab().toImage();
        // Also run under QT_SCALE_FACTOR (1.5, 2) to look at the window scaled.
        const qreal scale = form->devicePixelRatioF();
        const QSize expected = (QSizeF(600, 400) * scale).toSize();
        QCOMPARE(image.size(), expected);

        QStringList paths = {QDir(folder).filePath(u"window.png"_s)};
        if (const QByteArray extra = qgetenv("ZENKARO_SCREENSHOT"); !extra.isEmpty())
            paths << QString::fromLocal8Bit(extra);
        for (const QString &path : paths) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile::remove(path);
            QVERIFY2(image.save(path, "PNG"), qPrintable(path));
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            QCOMPARE(QImage(path).size(), expected);
        }

        // The white board with its black grid, as painted.
        const auto at = [&](int x, int y) { return image.pixel(int(x * scale), int(y * scale)); };
        const QRgb white = qRgb(255, 255, 255);
        const QRgb black = qRgb(0, 0, 0);
        QCOMPARE(at(210, 390), white);  // board, below the bottom-left cell
        QCOMPARE(at(595, 140), white);  // board, right of the middle-right cell
        QCOMPARE(at(333, 390), black);  // left vertical bar
        QCOMPARE(at(469, 200), black);  // right vertical bar
        QCOMPARE(at(590, 125), black);  // upper horizontal bar
        QCOMPARE(at(210, 260), black);  // lower horizontal bar
        QVERIFY(at(196, 390) != white); // the left column is not part of the board
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
