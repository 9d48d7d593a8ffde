// SPDX-License-Identifier: MIT
#include "support/Browser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <unistd.h>

// Drives a headless Chromium over its DevTools WebSocket, so that a test can load a page, act on
// it as a user would and read back what it shows. The constructor launches the process, connects
// and attaches to a fresh tab; the page methods then go through call(), which sends one JSON
// command and waits for the answer with the same id. Failures are not thrown: a method returns
// false or an empty value and leaves the reason in m_error. Errors of the page itself arrive as
// events at any time while the event loop runs and gather in m_pageErrors.
Browser::Browser()
{
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        // Answers carry the id of their command, events have none. An answer is only stored here;
        // the call() waiting for it takes it out.
        if (message.contains(QStringLiteral("id"))) {
            m_answers.insert(message.value(QStringLiteral("id")).toInt(), message);
            return;
        }
        const QString method = message.value(QStringLiteral("method")).toString();
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        if (method == QStringLiteral("Runtime.exceptionThrown")) {
            const QJsonObject details = params.value(QStringLiteral("exceptionDetails")).toObject();
            // The exception's own description is preferred, as it names the error. A thrown value
            // without one falls back to the general text of the details.
            m_pageErrors += details.value(QStringLiteral("exception")).toObject().value(QStringLiteral("description")).toString(
                details.value(QStringLiteral("text")).toString());
        } else if (method == QStringLiteral("Log.entryAdded")) {
            const QJsonObject entry = params.value(QStringLiteral("entry")).toObject();
            if (entry.value(QStringLiteral("level")).toString() == QStringLiteral("error"))
                m_pageErrors += entry.value(QStringLiteral("text")).toString();
        }
    });
    // Start can fail after a tab was attached, when enabling its events is refused. With the
    // session emptied, later page commands stop at once in call() and report the reason kept in
    // m_error.
    if (!start())
        m_session.clear();
}

Browser::~Browser()
{
    // Chromium runs in a process group of its own: its helper processes end with it.
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        // The members, with the profile folder, are destroyed only after this body, so the browser
        // has to have ended by then and no longer write into that folder.
        m_process.waitForFinished(kTimeout);
    }
}

// Each step needs the one before: the profile folder, the process, the endpoint's address from its
// output, the socket, then a tab. The first that fails sets m_error and ends the start; a process
// already running is left to the destructor.
bool Browser::start()
{
    if (!m_profile.isValid()) {
        m_error = QStringLiteral("no folder for the browser's profile: ") + m_profile.errorString();
        return false;
    }
    m_process.setProgram(QStringLiteral("/usr/bin/chromium"));
    // Debugging port 0 lets the system choose a free one, so browsers running side by side do not
    // collide. The port is therefore unknown until Chromium prints it.
    m_process.setArguments({QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                            QStringLiteral("--remote-debugging-port=0"),
                            QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("--no-first-run"),
                            QStringLiteral("--no-default-browser-check"), QStringLiteral("--no-proxy-server"),
                            QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                            QStringLiteral("--disable-sync"), QStringLiteral("--disable-extensions"),
                            QStringLiteral("--disable-default-apps"), QStringLiteral("--disable-dev-shm-usage"),
                            QStringLiteral("--disable-gpu"), QStringLiteral("--mute-audio"), QStringLiteral("about:blank")});
    // Its scratch folders go with its profile: one it is killed before removing would
    // otherwise stay behind in /tmp.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_profile.path());
    m_process.setProcessEnvironment(environment);
    // Runs in the child before Chromium is executed. The new session makes the child's process id
    // also its group id, which is what lets the destructor kill the whole group by the negated id.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start();
    if (!m_process.waitForStarted(kTimeout)) {
        m_error = QStringLiteral("Chromium did not start: ") + m_process.errorString();
        return false;
    }

    // It names the address of its DevTools endpoint on its error output.
    static const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
    QString output;
    QRegularExpressionMatch match;
    // Each read removes what it returns, so the output is gathered for the match and for the error
    // text. The wait also ends when the process does: a browser that dies at once is reported
    // without sitting out the timeout, which is why the match is tested again below.
    const bool ended = QTest::qWaitFor([&] {
        output += QString::fromUtf8(m_process.readAllStandardError());
        match = listening.match(output);
        return match.hasMatch() || m_process.state() == QProcess::NotRunning;
    }, kTimeout);
    if (!ended || !match.hasMatch()) {
        m_error = QStringLiteral("Chromium gave no DevTools address: ") + output.right(2000);
        return false;
    }
    m_socket.open(QUrl(match.captured(1)));
    if (!QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kTimeout)) {
        m_error = QStringLiteral("no connection to the DevTools endpoint: ") + m_socket.errorString();
        return false;
    }

    return attachNewTab();
}

// The old session is forgotten first, so a failure on the way leaves none rather than one of a
// closed tab. Creating and attaching are commands to the browser itself, hence the false; the two
// enabling commands go to the page and must come after m_session is set.
bool Browser::attachNewTab()
{
    m_session.clear();
    const auto target =
        call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}}, false);
    if (!target)
        return false;
    m_target = target->value(QStringLiteral("targetId")).toString();
    // Flattened, the tab's messages travel over this same socket, told apart by their sessionId.
    // Without it they would come wrapped inside other messages, which the handler in the
    // constructor does not unpack.
    const auto attached = call(QStringLiteral("Target.attachToTarget"),
                               {{QStringLiteral("targetId"), m_target}, {QStringLiteral("flatten"), true}}, false);
    if (!attached)
        return false;
    m_session = attached->value(QStringLiteral("sessionId")).toString();
    // Errors the page reports, its scripts' and the browser's (a refused resource, say).
    return call(QStringLiteral("Runtime.enable")) && call(QStringLiteral("Log.enable"));
}

bool Browser::replaceTab()
{
    if (!call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), m_target}}, false))
        return false;
    // The tab is gone once the browser no longer lists it: what it did as it closed is done.
    const auto listed = [this] {
        const auto targets = call(QStringLiteral("Target.getTargets"), {}, false);
        // A failed query counts as still listed: the loop goes on until the timeout, and the
        // message there ends with the reason the query left in m_error.
        if (!targets)
            return true;
        const QJsonArray infos = targets->value(QStringLiteral("targetInfos")).toArray();
        return std::any_of(infos.begin(), infos.end(), [this](const QJsonValue &info) {
            return info.toObject().value(QStringLiteral("targetId")).toString() == m_target;
        });
    };
    QElapsedTimer waited;
    waited.start();
    while (listed()) {
        if (waited.hasExpired(kTimeout)) {
            m_error = QStringLiteral("the tab did not close: ") + m_error;
            return false;
        }
        QTest::qWait(20);
    }
    return attachNewTab();
}

// Waits while the event loop runs, so events are handled in the meantime. An empty optional means
// failure; a command that succeeds with nothing to tell gives an empty object, which still counts
// as true. Ids only grow, so an answer that comes after its call gave up is never mistaken for a
// later one's.
std::optional<QJsonObject> Browser::call(const QString &method, const QJsonObject &params, bool toPage)
{
    if (toPage && m_session.isEmpty()) {
        m_error = QStringLiteral("the browser is not ready: ") + m_error;
        return {};
    }
    const int id = ++m_lastId;
    QJsonObject command {{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (toPage)
        command.insert(QStringLiteral("sessionId"), m_session);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    // A lost connection ends the wait as well, since no answer can come any more. The wait's
    // success alone thus does not prove that there is an answer.
    const bool answered = waitPromptly(
        [&] { return m_answers.contains(id) || m_socket.state() != QAbstractSocket::ConnectedState; });
    if (!answered || !m_answers.contains(id)) {
        m_error = method + QStringLiteral(": no answer in time");
        return {};
    }
    const QJsonObject answer = m_answers.take(id);
    if (answer.contains(QStringLiteral("error"))) {
        const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
        m_error = method + QStringLiteral(": ") + error.value(QStringLiteral("message")).toString();
        return {};
    }
    return answer.value(QStringLiteral("result")).toObject();
}

bool Browser::open(const QUrl &url)
{
    const auto navigated = call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url.toString()}});
    if (!navigated)
        return false;
    // A navigation that fails, such as one to a closed port, is still a successful command and
    // tells so only here. Chromium then shows an error page of its own, which would also become
    // 'complete' and pass the wait below.
    if (navigated->contains(QStringLiteral("errorText"))) {
        m_error = url.toString() + QStringLiteral(": ") + navigated->value(QStringLiteral("errorText")).toString();
        return false;
    }
    return waitFor(QStringLiteral("document.readyState === 'complete'"));
}

// With a scale factor of 1, a CSS pixel is one pixel of a screenshot: a viewport of 360 by 640
// gives a picture of that size.
bool Browser::setViewport(int width, int height)
{
    return bool(call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                     {{QStringLiteral("width"), width}, {QStringLiteral("height"), height},
                      {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), true}}));
}

// The script runs in documents created from now on, ahead of their own scripts, and not in the one
// already loaded: call this before open(). Scripts of several calls add up.
bool Browser::beforeEachDocument(const QString &script)
{
    // Only a tab whose page domain is on runs such scripts.
    return call(QStringLiteral("Page.enable")) &&
           call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"), {{QStringLiteral("source"), script}});
}

// A promise is waited for and its settled value returned. Values come as JSON copies, so an
// expression should yield plain data, not an element. An invalid QVariant means failure, but also
// an expression that gave undefined, and then m_error is not touched.
QVariant Browser::evaluate(const QString &expression)
{
    const auto result = call(QStringLiteral("Runtime.evaluate"),
                             {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true},
                              {QStringLiteral("awaitPromise"), true}});
    if (!result)
        return {};
    if (result->contains(QStringLiteral("exceptionDetails"))) {
        const QJsonObject details = result->value(QStringLiteral("exceptionDetails")).toObject();
        m_error = expression + QStringLiteral(": ") +
                  details.value(QStringLiteral("exception")).toObject().value(QStringLiteral("description")).toString();
        return {};
    }
    return result->value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toVariant();
}

// Only a real boolean true ends the wait: 1 or a non-empty string does not, so write a comparison.
// An evaluation that fails counts as not true yet. The expression is tried at least once, even
// with a timeout of 0.
bool Browser::waitFor(const QString &expression, int timeout)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QVariant value = evaluate(expression);
        if (value.typeId() == QMetaType::Bool && value.toBool())
            return true;
        if (waited.hasExpired(timeout)) {
            m_error = QStringLiteral("not true in time: ") + expression;
            return false;
        }
        QTest::qWait(20);
    }
}

// The coordinates are CSS pixels from the viewport's top left corner, as getBoundingClientRect()
// gives them. A move carries no button and a click count of 0; a press or release is the left
// button's with a count of 1.
bool Browser::mouse(const QString &type, double x, double y)
{
    const bool moving = type == QStringLiteral("mouseMoved");
    return bool(call(QStringLiteral("Input.dispatchMouseEvent"),
                     {{QStringLiteral("type"), type}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y},
                      {QStringLiteral("button"), moving ? QStringLiteral("none") : QStringLiteral("left")},
                      {QStringLiteral("clickCount"), moving ? 0 : 1}}));
}

bool Browser::click(const QString &selector)
{
    // Scrolling comes before measuring, because it moves the box. The target is the centre: a box
    // at left 100 with width 50 gives x = 125. The element found there may be a descendant, such
    // as a label inside a button; anything else means that a user's click would land elsewhere.
    // The script answers with a pair on success and a string on refusal, which the type check
    // below tells apart.
    const QVariant point = evaluate(QStringLiteral(R"((() => {
        const element = document.querySelector(%1);
        if (!element)
            return 'no element';
        element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const box = element.getBoundingClientRect();
        const x = box.left + box.width / 2, y = box.top + box.height / 2;
        const hit = document.elementFromPoint(x, y);
        return element.contains(hit) ? [x, y] : 'covered by ' + (hit ? hit.outerHTML.slice(0, 120) : 'nothing');
    })())").arg(quoted(selector)));
    if (!point.isValid())
        return false;
    if (point.typeId() == QMetaType::QString) {
        m_error = selector + QStringLiteral(": ") + point.toString();
        return false;
    }
    const QVariantList xy = point.toList();
    const double x = xy.value(0).toDouble();
    const double y = xy.value(1).toDouble();
    // The pointer arrives before it presses, as a real one does, so the page sees the hover first.
    return mouse(QStringLiteral("mouseMoved"), x, y) && mouse(QStringLiteral("mousePressed"), x, y) &&
           mouse(QStringLiteral("mouseReleased"), x, y);
}

// The click gives the field its focus and places the caret. The text is inserted there in one go,
// without key events, and does not replace what the field already holds.
bool Browser::type(const QString &selector, const QString &text)
{
    return click(selector) && call(QStringLiteral("Input.insertText"), {{QStringLiteral("text"), text}});
}

// The key goes to whatever has the focus; nothing is clicked first. The modifiers are the DevTools
// bits: Alt 1, Ctrl 2, Meta 4, Shift 8, so press("Tab", 8) moves the focus backwards. Only the
// keys in the table are known, others fail.
bool Browser::press(const QString &key, int modifiers)
{
    struct Key {
        const char *code;
        int virtualKey;
        const char *text;
    };
    static const QHash<QString, Key> keys {
        {QStringLiteral("Enter"), {"Enter", 13, "\r"}},      {QStringLiteral(" "), {"Space", 32, " "}},
        {QStringLiteral("Tab"), {"Tab", 9, ""}},             {QStringLiteral("Escape"), {"Escape", 27, ""}},
        {QStringLiteral("ArrowLeft"), {"ArrowLeft", 37, ""}}, {QStringLiteral("ArrowUp"), {"ArrowUp", 38, ""}},
        {QStringLiteral("ArrowRight"), {"ArrowRight", 39, ""}}, {QStringLiteral("ArrowDown"), {"ArrowDown", 40, ""}},
        {QStringLiteral("Home"), {"Home", 36, ""}},           {QStringLiteral("End"), {"End", 35, ""}},
    };
    const auto found = keys.constFind(key);
    if (found == keys.constEnd()) {
        m_error = QStringLiteral("no such key: ") + key;
        return false;
    }
    const QString text = QString::fromLatin1(found->text);
    QJsonObject event {{QStringLiteral("key"), key}, {QStringLiteral("code"), QString::fromLatin1(found->code)},
                       {QStringLiteral("windowsVirtualKeyCode"), found->virtualKey},
                       {QStringLiteral("nativeVirtualKeyCode"), found->virtualKey}, {QStringLiteral("modifiers"), modifiers}};
    QJsonObject down = event;
    down.insert(QStringLiteral("type"), text.isEmpty() ? QStringLiteral("rawKeyDown") : QStringLiteral("keyDown"));
    // The text is what makes a key press enter its character. With a modifier held it is left out:
    // Ctrl+Enter reaches the page as key events alone.
    if (!text.isEmpty() && modifiers == 0) {
        down.insert(QStringLiteral("text"), text);
        down.insert(QStringLiteral("unmodifiedText"), text);
    }
    event.insert(QStringLiteral("type"), QStringLiteral("keyUp"));
    return call(QStringLiteral("Input.dispatchKeyEvent"), down) && call(QStringLiteral("Input.dispatchKeyEvent"), event);
}

// Gives what a screen reader would be told, as role|name|description|states. A focused button
// "Start" without a description reads "button|Start||focusable,focused". An element hidden from
// the accessibility tree gives "ignored", and an empty string means failure.
QString Browser::accessible(const QString &selector)
{
    if (!m_accessibilityOn) {
        m_accessibilityOn = call(QStringLiteral("Emulation.setFocusEmulationEnabled"), {{QStringLiteral("enabled"), true}}) &&
                            call(QStringLiteral("Accessibility.enable"));
        if (!m_accessibilityOn)
            return {};
    }
    // The document is asked for each time, since node ids do not outlive the document they were
    // given for. The root is enough to search from, hence depth 0.
    const auto document = call(QStringLiteral("DOM.getDocument"), {{QStringLiteral("depth"), 0}});
    if (!document)
        return {};
    const auto node = call(QStringLiteral("DOM.querySelector"),
                           {{QStringLiteral("nodeId"), document->value(QStringLiteral("root")).toObject().value(QStringLiteral("nodeId"))},
                            {QStringLiteral("selector"), selector}});
    if (!node)
        return {};
    // A selector that matches nothing is no protocol error: the answer then carries node id 0.
    if (node->value(QStringLiteral("nodeId")).toInt() == 0) {
        m_error = selector + QStringLiteral(": no element");
        return {};
    }
    const auto tree = call(QStringLiteral("Accessibility.getPartialAXTree"),
                           {{QStringLiteral("nodeId"), node->value(QStringLiteral("nodeId"))}, {QStringLiteral("fetchRelatives"), false}});
    if (!tree)
        return {};
    const QJsonObject ax = tree->value(QStringLiteral("nodes")).toArray().first().toObject();
    if (ax.value(QStringLiteral("ignored")).toBool())
        return QStringLiteral("ignored");
    // The protocol wraps each role, name and state in an object with a type and a value; this
    // takes the value out.
    const auto valueOf = [](const QJsonValue &property) { return property.toObject().value(QStringLiteral("value")).toVariant(); };
    QStringList states;
    for (const QJsonValue &property : ax.value(QStringLiteral("properties")).toArray()) {
        const QString name = property.toObject().value(QStringLiteral("name")).toString();
        const QVariant value = valueOf(property.toObject().value(QStringLiteral("value")));
        if (name == QStringLiteral("live"))
            states.append(QStringLiteral("live=") + value.toString());
        else if (QStringList {QStringLiteral("focusable"), QStringLiteral("focused"), QStringLiteral("disabled"), QStringLiteral("modal")}.contains(name) && value.toBool())
            states.append(name);
    }
    // Sorted, so that a test's expected string does not depend on the order in which Chromium
    // lists the properties.
    states.sort();
    return QStringList {valueOf(ax.value(QStringLiteral("role"))).toString(), valueOf(ax.value(QStringLiteral("name"))).toString(),
                        valueOf(ax.value(QStringLiteral("description"))).toString(), states.join(u',')}
        .join(u'|');
}

bool Browser::screenshot(const QString &path)
{
    const auto shot = call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}});
    if (!shot)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::fromBase64(shot->value(QStringLiteral("data")).toString().toLatin1())) < 0) {
        m_error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// Makes a JavaScript string literal, quotes and escapes included, by letting the JSON writer do
// the escaping. It writes a whole document, so the text goes in as an array's one element and the
// brackets are cut off: #a becomes ["#a"], 6 bytes, of which the middle 4 are "#a" with its
// quotes.
QString Browser::quoted(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}
