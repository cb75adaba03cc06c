#pragma once
// The setup window on screen: a QDialog "Vorlanta Setup" with a tab widget
// of the fourteen tabs, one widget per control of the form, named by its
// form name. The dialog mirrors the form (setupform.h) and forwards the
// user's actions to the window's logic (setupwindow.h); it holds no logic
// of its own.

#include "ui/setup/setupwindow.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QTabWidget;

class SetupDialog : public QDialog
{
    Q_OBJECT
public:
    SetupDialog(PluginContext &ctx, SetupSeams seams, std::array<QColor, 16> &custom, QWidget *parent = nullptr);
    ~SetupDialog() override;

    SetupWindow &window() { return m_window; }
    QTabWidget *tabs() const { return m_tabs; }
    // Runs the load sequence and brings the dialog to the front.
    void loadWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    void reject() override;

private:
    QWidget *makeControl(const ControlSpec &spec);
    QLabel *answerLabel();
    void closeAfterUnload();
    void refresh(const QString &name);
    void clickButton(const QString &name);

    PluginContext &m_ctx;
    SetupWindow m_window;
    QTabWidget *m_tabs = nullptr;
    QHash<QString, QWidget *> m_widgets;
    bool m_refreshing = false;
};
