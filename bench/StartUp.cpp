// SPDX-License-Identifier: MIT
#include "Bench.h"
#include "BareWindow.h"

#include "app/Unit1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kWarmUp = 5;
constexpr double kGoalRatio = 1.3;

// Sees the window's first paint event.
class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    // Returning false lets the event go on to the window, so watching does not change what is
    // painted. The flag rises just before the window paints, but the waiting loop reads it after
    // processEvents() has returned, when that paint pass is over.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// What a control of the window looks like, for rebuilding it from plain Qt classes.
struct Blueprint {
    QByteArray className;
    QRect geometry;
    QString text;
    bool enabled = true;
    QFrame::Shape shape = QFrame::NoFrame;
    QFrame::Shadow shadow = QFrame::Plain;
    Qt::ScrollBarPolicy verticalBar = Qt::ScrollBarAsNeeded;
    Qt::ScrollBarPolicy horizontalBar = Qt::ScrollBarAsNeeded;
};

QString textOf(const QWidget *widget)
{
    // QAbstractButton covers push buttons, check boxes and radio buttons with one cast. A widget
    // of none of these kinds yields an empty text.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(widget))
        return memo->toPlainText();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    return {};
}

// The Qt class a control is, or is made from: the window's own widgets derive from one.
QByteArray qtClassOf(const QWidget *widget)
{
    // Climbs the chain of base classes to the first name that begins with Q. The climb ends at
    // QWidget at the latest, so superClass() never gets as far as null here.
    const QMetaObject *meta = widget->metaObject();
    while (!QByteArray(meta->className()).startsWith('Q'))
        meta = meta->superClass();
    return meta->className();
}

// The blueprints hold values and no pointers to the controls, so the list stays usable after the
// window it was read from is destroyed.
QList<Blueprint> blueprintsOf(const QWidget &window)
{
    QList<Blueprint> blueprints;
    // Depth first, parents before children, so that rebuilt siblings stack the same way.
    for (const QWidget *child : window.findChildren<QWidget *>()) {
        // Inner parts such as viewports have no name or one that starts with qt_. A rebuilt
        // control creates its own, so copying them would put them in the window twice.
        if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // The rebuilt window is flat, so positions are converted from the parent's coordinates to
        // the window's: a control at (10, 20) in a group box at (100, 50) is recorded at (110,
        // 70). isEnabled() also reflects disabled ancestors, which carries their effect over to a
        // copy that no longer has them.
        Blueprint blueprint {qtClassOf(child), QRect(child->mapTo(&window, QPoint()), child->size()), textOf(child),
                             child->isEnabled()};
        if (const auto *frame = qobject_cast<const QFrame *>(child)) {
            blueprint.shape = frame->frameShape();
            blueprint.shadow = frame->frameShadow();
        }
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(child)) {
            blueprint.verticalBar = area->verticalScrollBarPolicy();
            blueprint.horizontalBar = area->horizontalScrollBarPolicy();
        }
        blueprints.append(blueprint);
    }
    return blueprints;
}

// The parent owns the new widget, which is why sameKindsWindow() can ignore the returned pointer.
QWidget *rebuild(const Blueprint &blueprint, QWidget *parent)
{
    QWidget *widget = nullptr;
    if (blueprint.className == "QPushButton") {
        widget = new QPushButton(blueprint.text, parent);
    } else if (blueprint.className == "QLabel") {
        widget = new QLabel(blueprint.text, parent);
    } else if (blueprint.className == "QLineEdit") {
        widget = new QLineEdit(blueprint.text, parent);
    } else if (blueprint.className == "QPlainTextEdit") {
        auto *memo = new QPlainTextEdit(blueprint.text, parent);
        memo->setVerticalScrollBarPolicy(blueprint.verticalBar);
        memo->setHorizontalScrollBarPolicy(blueprint.horizontalBar);
        widget = memo;
    } else if (blueprint.className == "QGroupBox") {
        widget = new QGroupBox(blueprint.text, parent);
    } else if (blueprint.className == "QFrame") {
        auto *frame = new QFrame(parent);
        frame->setFrameShape(blueprint.shape);
        frame->setFrameShadow(blueprint.shadow);
        widget = frame;
    } else {
        // A class without a branch above turns into a bare QWidget with the same place and state.
        // A new kind of control in the game's window needs its own branch, or the baseline leaves
        // out what it costs.
        widget = new QWidget(parent);
    }
    widget->setGeometry(blueprint.geometry);
    widget->setEnabled(blueprint.enabled);
    return widget;
}

// The same job as the window's start-up without the program: its named controls as the
// same Qt classes with the same texts, places, states and scroll bars, without the window
// definition's fonts, palettes, layouts, sockets and handlers.
std::unique_ptr<QWidget> sameKindsWindow(const QList<Blueprint> &blueprints, QSize size)
{
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    for (const Blueprint &blueprint : blueprints)
        rebuild(blueprint, window.get());
    return window;
}

// Constructing, showing and processing events until the whole first frame is painted: the
// children are painted in the same pass as the window itself.
struct Timing {
    double totalMs = 0;
    double constructMs = 0;
};

template <typename Make>
Timing timeToFirstPaint(Make make)
{
    // A program starting afresh finds the style's pixmap cache empty; so does every run here.
    QPixmapCache::clear();
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(5000);
    const Clock::time_point start = Clock::now();
    std::unique_ptr<QWidget> window = make();
    const Clock::time_point constructed = Clock::now();
    FirstPaint spy;
    window->installEventFilter(&spy);
    window->show();
    // One pass of the event loop at a time, so that the clock stops with the pass that
    // painted: processing on until the queue is empty would also count what a window
    // leaves for after its first frame.
    while (!spy.painted && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Clock::time_point end = Clock::now();
    if (!spy.painted)
        throw std::runtime_error("a window was never painted");
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return {milliseconds(end - start), milliseconds(constructed - start)};
}

} // namespace

Result startUp(const Settings &settings)
{
    int children = 0;
    QSize size;
    QList<Blueprint> blueprints;
    {
        // The inner scope destroys the probe before the first timed run. Its size and geometry are
        // read after show() and a round of events, when its layout has been applied. The child
        // count includes unnamed inner parts, which the blueprints leave out.
        TForm1 probe;
        probe.show();
        QCoreApplication::processEvents();
        children = int(probe.findChildren<QWidget *>().size());
        size = probe.size();
        blueprints = blueprintsOf(probe);
    }

    // Each maker returns a std::unique_ptr<QWidget>, so one template times all three kinds and the
    // windows are deleted through QWidget's virtual destructor.
    const auto makeForm = [] { return std::unique_ptr<QWidget>(new TForm1); };
    const auto makeBare = [&] { return bareWindow(children, size); };
    const auto makeSameKinds = [&] { return sameKindsWindow(blueprints, size); };

    QList<double> forms;
    QList<double> bares;
    QList<double> sameKinds;
    QList<double> formConstruction;
    QList<double> sameConstruction;
    // With 50 runs, n goes from 0 to 54 and the last 50 rounds are kept. Rotating the order
    // spreads the effect of running after another window over all three.
    for (int n = 0; n < kWarmUp + settings.startRuns; ++n) {
        Timing form;
        Timing bare;
        Timing same;
        // Each of the three goes first in turn.
        switch (n % 3) {
        case 0:
            form = timeToFirstPaint(makeForm);
            bare = timeToFirstPaint(makeBare);
            same = timeToFirstPaint(makeSameKinds);
            break;
        case 1:
            bare = timeToFirstPaint(makeBare);
            same = timeToFirstPaint(makeSameKinds);
            form = timeToFirstPaint(makeForm);
            break;
        default:
            same = timeToFirstPaint(makeSameKinds);
            form = timeToFirstPaint(makeForm);
            bare = timeToFirstPaint(makeBare);
            break;
        }
        // Warm-up rounds do the full work before being discarded, so one-time costs such as
        // loading fonts fall outside the kept figures.
        if (n < kWarmUp)
            continue;
        forms.append(form.totalMs);
        bares.append(bare.totalMs);
        sameKinds.append(same.totalMs);
        formConstruction.append(form.constructMs);
        sameConstruction.append(same.constructMs);
    }

    Result result;
    result.name = QStringLiteral("Start-up, construct and show to first paint (median)");
    result.unit = QStringLiteral("ms");
    result.measured = median(forms);
    result.baseline = median(sameKinds);
    result.goal = QStringLiteral("<= %1x same controls").arg(kGoalRatio);
    // A baseline of 10 ms allows the window about 13 ms.
    result.pass = result.measured <= kGoalRatio * result.baseline;
    result.notes << QStringLiteral("baseline: the %1 named controls of the window rebuilt in code as the same Qt "
                                   "classes with the same texts, places, states and scroll bars, without the window's "
                                   "fonts, palettes, layouts, sockets and handlers")
                        .arg(blueprints.size());
    result.notes << QStringLiteral("%1 runs of each, interleaved, after %2 of each to warm up; window %3x%4")
                        .arg(forms.size())
                        .arg(kWarmUp)
                        .arg(size.width())
                        .arg(size.height());
    result.notes << QStringLiteral("of which constructing (median): window %1 ms, same controls %2 ms; the rest is "
                                   "showing, polishing, laying out and painting")
                        .arg(median(formConstruction), 0, 'f', 2)
                        .arg(median(sameConstruction), 0, 'f', 2);
    result.notes << QStringLiteral("window: p10 %1 ms, p90 %2 ms; same controls: p10 %3 ms, p90 %4 ms")
                        .arg(percentile(forms, 0.1), 0, 'f', 2)
                        .arg(percentile(forms, 0.9), 0, 'f', 2)
                        .arg(percentile(sameKinds, 0.1), 0, 'f', 2)
                        .arg(percentile(sameKinds, 0.9), 0, 'f', 2);
    // This comparison has no influence on the pass, which was settled above.
    result.notes << QStringLiteral("for information, a bare window of %1 plain QWidgets (the window's %2 named controls "
                                   "and their inner parts such as viewports and scroll bars): median %3 ms, so the "
                                   "window takes %4x that")
                        .arg(children)
                        .arg(blueprints.size())
                        .arg(median(bares), 0, 'f', 3)
                        .arg(result.measured / median(bares), 0, 'f', 1);
    return result;
}

} // namespace bench
