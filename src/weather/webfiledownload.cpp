/*
 * Runs one transfer from construction to its end and writes the body to the output file on
 * success.
 */
#include "weather/webfiledownload.h"

#include "weather/fetchfiles.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWeatherFetch)

WebFileDownload::WebFileDownload(qint32 processId, const QString &url, const QString &outputFile,
                                 HttpFetch::AnswerCheck check, QObject *parent)
    : QObject(parent), m_processId(processId), m_outputFile(outputFile)
{
    // The slot and the check are in place before the start, so they apply to this transfer from
    // its beginning.
    connect(&m_fetch, &HttpFetch::finished, this, &WebFileDownload::onFinished);
    m_fetch.setAnswerCheck(std::move(check));
    m_fetch.start(url, TransferTimeoutMs);
}

void WebFileDownload::Terminate()
{
    m_fetch.cancel();
}

void WebFileDownload::onFinished(bool ok)
{
    // A write error is caught and logged here, so ended() is still raised, as it is after a failed
    // transfer.
    if (ok) {
        try {
            WriteWholeFile(m_outputFile, m_fetch.body());
        } catch (const std::exception &e) {
            // A separate program would fail on its own; the poll that finds
            // no file starts the download again.
            qCWarning(lcWeatherFetch) << "download not written:" << e.what();
        }
    }
    emit ended();
}
