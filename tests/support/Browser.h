// SPDX-License-Identifier: MIT
#pragma once

#include "support/Timeouts.h"

#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QWebSocket>

#include <optional>

// Debian's headless Chromium, driven over its DevTools protocol: one page, used as a person
// would, with real mouse events and typed text. Every call blocks, keeping this thread's
// event loop running (so that windows of the same test go on working), and gives up after
// its time limit; a call that fails returns false or an invalid value and says why in
// error(). The browser and its profile folder are gone when this object is.
class Browser {
public:
    Browser();
    ~Browser();
    Browser(const Browser &) = delete;
    Browser &operator=(const Browser &) = delete;

    // Whether the browser started and its page is attached.
    bool isReady() const { return !m_session.isEmpty(); }
    QString error() const { return m_error; }
    // What went wrong on the pages so far: uncaught exceptions and the browser's errors
    // (a resource refused or not found, a script or style the page's policy blocked).
    QStringList pageErrors() const { return m_pageErrors; }

    // Loads the URL and waits until its document has loaded.
    bool open(const QUrl &url);
    // Closes the page's tab as its player would, its pagehide handlers run, and goes on in a
    // new blank tab of the same browser and profile.
    bool replaceTab();
    // Lays the page out on a phone's screen of this size, in CSS pixels.
    bool setViewport(int width, int height);
    // Runs the script in every document the tab loads from now on, before the document's own.
    bool beforeEachDocument(const QString &script);
    // The value of a JavaScript expression (a promise is awaited); invalid on an exception.
    QVariant evaluate(const QString &expression);
    // Waits until the expression is true.
    bool waitFor(const QString &expression, int timeout = kTimeout);
    // Scrolls the first element that matches the CSS selector into view and clicks its
    // centre with the left mouse button; false when another element covers that point.
    bool click(const QString &selector);
    // Clicks the element, then types the text into what has the focus.
    bool type(const QString &selector, const QString &text);
    // Presses and releases a key on the keyboard, given by its DOM name ("Enter",
    // "ArrowDown", "Tab", " "...), with the DevTools modifiers (2 Ctrl, 8 Shift).
    bool press(const QString &key, int modifiers = 0);
    // The first element matching the CSS selector as the browser's accessibility tree gives
    // it to a screen reader: "role|name|description|states", the states among focusable,
    // focused, disabled, modal and live=...; "ignored" when it is left out of the tree.
    QString accessible(const QString &selector);
    // Saves what the page's viewport shows as PNG.
    bool screenshot(const QString &path);

    // The text quoted as a JavaScript string, for building expressions.
    static QString quoted(const QString &text);

private:
    bool start();
    // Opens a blank tab and drives it from now on.
    bool attachNewTab();
    // Sends a command to the page (or to the browser itself) and waits for its result.
    std::optional<QJsonObject> call(const QString &method, const QJsonObject &params = {}, bool toPage = true);
    bool mouse(const QString &type, double x, double y);
    // The tab is told it has the focus, as a shown window's would be, and its tree is kept.
    bool m_accessibilityOn = false;

    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QString m_target;
    QString m_session;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_answers;
    QString m_error;
    QStringList m_pageErrors;
};
