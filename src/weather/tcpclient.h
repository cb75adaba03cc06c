#pragma once
// The transfer-control form: requests whose answers are collected later.
//
// - WUInet sends the weather-station upload; it is delivered when the
//   service answers "success" (WUAnswerFailure). Its outcome is reported
//   (FetchHealth), a failure included: a refusal, a cut connection, no
//   answer within UploadTimeoutMs (UploadTimer). The next upload gives up
//   the one still waiting: that one was replaced by a newer observation,
//   no failure. The time limit runs from the oldest upload still
//   unanswered, which a newer one replacing it does not restart: uploads
//   come with the rows, with a board one a cycle (a Temp08's every 10-17
//   s), so a station that stays silent is told at the limit however fast
//   they come, and each limit after counts one failure more. The uploads
//   replaced are told in one line after the next outcome that is told (an
//   answer, a failure's first line): a station failing the same way is
//   only counted, its replaced uploads too. An upload is sent once: one
//   whose connection was cut is never sent again (the service may have
//   taken it), the next upload carries the newer observation. It goes
//   through the proxy the fetches use (OnceRequest), and a refusal is
//   told with its status and its words, the password and the proxy's
//   sign-in masked.
// - Inet1 slot 0 fetches page text into InetResult(0); slot 1 downloads a
//   file. Each slot has a 45-second time-out (InetTimer) that cancels a
//   request still running; InetResult then stays empty and the next poll
//   asks again. A new GetURL on a slot cancels the request in flight there.
//
// A slot's answer counts only when it completes with a 2xx status (state 12);
// failures leave InetResult and the output file as they were. An empty body
// leaves InetResult empty, so the next poll asks again. The slot-1 file must
// lie in the data folders (ConfinedOutputFile) and is replaced in one piece.
//
// Every transfer's outcome goes to the fetch failure reports (FetchHealth).
//
// The form is loaded on its first use (TCPClientForm) and stays loaded.

#include "core/formtimer.h"
#include "weather/httpfetch.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>

struct PluginContext;

class TCPClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int InetTimeoutMs = 45000;
    // An upload still unanswered after this is given up (and reported),
    // counted from the oldest upload still unanswered.
    static constexpr int UploadTimeoutMs = 30000;
    // The transfer control's state "response completed", and the one it
    // reports for a failed request (ignored, as every other state).
    static constexpr int icResponseCompleted = 12;
    static constexpr int icError = 11;

    explicit TCPClient(PluginContext &ctx, QObject *parent = nullptr);

    // Sends one GET and returns at once; the answer is judged when it comes.
    // Errors are logged "SendWUData" (the address is never logged: it holds
    // the station's password).
    void SendWUData(const QString &url);
    // Slot 0 (text) or 1 (download into `file`). Errors are logged
    // "TCPClient GetURL" with the slot and the address.
    // `check` judges the answer (HttpFetch::setAnswerCheck); none takes any.
    void GetURL(qint16 slot, const QString &url, const QString &file, HttpFetch::AnswerCheck check = {});

    // The controls' handlers, shared by both slots. The transfers call them;
    // tests drive them directly.
    void Inet1_StateChanged(int slot, int state);
    void InetTimer_Timer(int slot);
    // The upload's time limit: an upload still unanswered is given up.
    void UploadTimer_Timer();

    FormTimer &InetTimer(int slot) { return slot == 0 ? m_timer0 : m_timer1; }
    bool requestRunning(int slot) const { return m_inet1.at(slot)->isRunning(); }
    bool uploadRunning() const { return m_WUInet.isRunning(); }
    FormTimer &UploadTimer() { return m_uploadTimer; }
    // The upload's time limit, UploadTimeoutMs unless a test shortens it.
    void setUploadLimit(std::chrono::milliseconds limit) { m_uploadLimit = limit; }

private:
    // Ends the upload in flight, if any, as a failure for `reason`.
    void giveUpUpload(const QString &reason);
    // Ends the upload in flight, if any, for a newer one: no failure.
    // True when one was in flight (its time limit goes on).
    bool replaceUpload();
    // One line for the uploads replaced since the last outcome told.
    void reportReplaced();
    // Starts the time limit for the upload in flight.
    void startUploadLimit();
    void storeText();
    void storeFile();

    PluginContext &m_ctx;
    HttpFetch m_WUInet;
    HttpFetch m_slot0;
    HttpFetch m_slot1;
    std::array<HttpFetch *, 2> m_inet1{&m_slot0, &m_slot1};
    FormTimer m_timer0{this, InetTimeoutMs, false};
    FormTimer m_timer1{this, InetTimeoutMs, false};
    FormTimer m_uploadTimer{this, UploadTimeoutMs, false};
    std::array<QString, 2> m_outputFile;
    int m_replaced = 0; // uploads given up for a newer one, not yet told
    std::chrono::milliseconds m_uploadLimit{UploadTimeoutMs};
    // The end of the time limit of the oldest upload still unanswered.
    QDeadlineTimer m_uploadDeadline;
    // The upload the limit was started for has been replaced since.
    bool m_replacedSinceLimit = false;
};

// The form, loaded when missing.
TCPClient &TCPClientForm(PluginContext &ctx);
