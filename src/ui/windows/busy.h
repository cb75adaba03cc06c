#pragma once
// The busy window: tells the user that a long operation runs, shows the
// operation's progress text and offers a stop button.
//
// Use: create it (that is loading the window: the host brings it to the
// front and BusyStop is cleared), show() it, write progress with
// setBusyText(), and between steps yield to the event loop
// (QCoreApplication::processEvents) and test ctx.core.BusyStop. The button
// only sets BusyStop; the window stays until the operation deletes it.

#include "core/windowkit.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
struct PluginContext;

class Busy : public QDialog, public BusyView
{
    Q_OBJECT
public:
    // Throws what the host's ForceFront throws.
    explicit Busy(PluginContext &ctx, QWidget *parent = nullptr);

    void setBusyText(const QString &text) override;
    QString busyText() const override;
    void setStopEnabled(bool enabled) override;
    void showWindow() override { show(); }

    QLabel *Label1 = nullptr;
    QPlainTextEdit *BusyText = nullptr;
    QPushButton *BusyExit = nullptr;

private:
    PluginContext &m_ctx;
};
