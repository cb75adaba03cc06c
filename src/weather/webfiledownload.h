#pragma once
// The download program, run in-process: one GET of an address whose body is
// written to an output file. Nothing is ever started as a process; this
// object stands where the design starts a separate program and keeps what
// its callers rely on:
//
// - status(): 0 while the transfer runs, 1 once it has ended (done, failed,
//   timed out or terminated);
// - the output file appears only once it is complete (written in one piece
//   at the end), and only for a successful (2xx) answer; a failed transfer
//   leaves whatever file was there before;
// - Terminate() ends a running transfer; no file is written;
// - a transfer that runs longer than TransferTimeoutMs ends without a file;
// - an answer its check refuses (HttpFetch::setAnswerCheck) is a failure
//   and writes no file.
//
// The output path must already be confined by the caller (ConfinedOutputFile).

#include "weather/httpfetch.h"

#include <QObject>
#include <QString>

class WebFileDownload : public QObject
{
    Q_OBJECT
public:
    static constexpr int TransferTimeoutMs = 120000;

    // Starts the transfer at once; throws platform::HttpError for an address
    // that cannot be fetched (no object is then usable).
    WebFileDownload(qint32 processId, const QString &url, const QString &outputFile,
                    HttpFetch::AnswerCheck check = {}, QObject *parent = nullptr);

    qint32 ProcessID() const { return m_processId; }
    int status() const { return m_fetch.isRunning() ? 0 : 1; }
    void Terminate();
    // The transfer, for its outcome once ended.
    const HttpFetch &transfer() const { return m_fetch; }

signals:
    // The transfer ended by itself (not by Terminate).
    void ended();

private:
    void onFinished(bool ok);

    qint32 m_processId;
    QString m_outputFile;
    HttpFetch m_fetch;
};
