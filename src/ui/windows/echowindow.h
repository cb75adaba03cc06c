#pragma once
// The data monitor window "1-Wire Data Monitor Window": the traffic of the
// serial boards (status box CommStatus, data box CommData) and a line to type
// commands to the Temp05/08, with a list of the board's commands.
//
// The texts of the two boxes are kept by the serial services, which push
// them here while it is visible (a hidden window takes them when shown);
// the window only shows them. Freeze stops the boxes from
// changing, laying out and scrolling. Control names are the window's own
// (Temp05Cmd, SendString ...) so the other routines can name them.

#include "core/windowkit.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SerialServices;
struct PluginContext;

class EchoWindow : public QDialog, public EchoView
{
    Q_OBJECT
public:
    EchoWindow(PluginContext &ctx, SerialServices &boards, QWidget *parent = nullptr);

    // The window's load routine: command list for the firmware flags of this
    // moment, EchoOn on, window to the front. Runs again when the board turns
    // out to be a Temp08.
    void Form_Load() override;
    // Events of the controls (the widgets' signals call them).
    void Temp05Cmd_Click();
    void SendToTemp05_Click();
    void CommClose_Click();
    // Sizes the boxes to the window and scrolls both to their newest lines.
    void ScrollEchoWindows() override;

    void showCommData(const QString &text) override;
    void showCommStatus(const QString &text) override;

    // The window as the serial services drive it.
    void showWindow(bool modal) override;
    void hideWindow() override { hide(); }
    bool isShown() const override { return isVisible(); }
    bool frozen() const override;
    void setCommandStep(const QString &text) override;
    void setSendString(const QString &text) override;
    void setCrLf(bool ticked) override;

    QComboBox *Temp05Cmd = nullptr;
    QLabel *Temp05CommandStep = nullptr;
    QLineEdit *SendString = nullptr;
    QCheckBox *EchoCrLf = nullptr;
    QPushButton *SendToTemp05 = nullptr;
    QPushButton *CommClose = nullptr;
    QCheckBox *Freeze = nullptr;
    QPlainTextEdit *CommStatus = nullptr;
    QPlainTextEdit *CommData = nullptr;

    bool PromptPending = false;
    QString CommandPrompt;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    QStringList currentCommands() const;

    PluginContext &m_ctx;
    SerialServices &m_boards;
};
