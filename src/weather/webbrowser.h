#pragma once
// The page "browser" the fetch object navigates: an in-process GET whose
// completed document offers the text of its body. It shows nothing and runs
// no script; it only loads one address at a time.
//
// Navigate2 stops whatever is loading and starts the new address; Stop ends
// a load without completion. Every load that runs to its end raises
// DocumentComplete, also one that failed: the document then has no body and
// BodyInnerText throws, as reading an error page's missing document would.
//
// The body text: an HTML answer gives the visible text of its body (tags,
// scripts and styles dropped, entities decoded, line breaks at block ends);
// any other answer (XML, plain text) is its text as sent.

#include "weather/httpfetch.h"

#include <QObject>
#include <QString>

class WebBrowser : public QObject
{
    Q_OBJECT
public:
    explicit WebBrowser(QObject *parent = nullptr);

    // Throws platform::HttpError for an address that is not http(s).
    void Navigate2(const QString &url);
    // What the loads from the next Navigate2 on must be (HttpFetch's check):
    // a load whose answer is not is a failed one.
    void setAnswerCheck(HttpFetch::AnswerCheck check) { m_fetch.setAnswerCheck(std::move(check)); }
    void Stop();
    bool Busy() const { return m_fetch.isRunning(); }
    QString LocationURL() const { return m_location; }
    // The transfer behind the last load, for its outcome.
    const HttpFetch &transfer() const { return m_fetch; }

    // Text of the loaded document's body; throws platform::HttpError when
    // there is no loaded document (nothing loaded yet, or the load failed).
    QString BodyInnerText() const;

signals:
    void DocumentComplete(QObject *pDisp, const QString &URL);

private:
    HttpFetch m_fetch;
    QString m_location;
    bool m_loaded = false;
};

// The visible text of an HTML page's body.
QString HtmlBodyText(const QString &html);
