#include "ui/setup/setupdialog.h"

#include "core/logging.h"
#include "core/plugincontext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Widest a line of controls may be before it wraps: a 1280 px window less
// the page list, margins and a scroll bar.
constexpr int kLineBudget = 1040;
constexpr int kWrapIndent = 24;
// How long a window that Update closed stays on screen with its answer.
constexpr int kSavedShownMs = 1500;
constexpr int kReasonShownMs = 6000;

// A form row as lines of controls from the left, each control as wide as it
// needs; a row wider than the page wraps onto an indented next line.
void addFlowRow(QVBoxLayout *column, const QList<QWidget *> &widgets)
{
    QHBoxLayout *line = nullptr;
    int used = 0;
    for (QWidget *w : widgets) {
        const int width = w->sizeHint().width() + 6;
        if (!line || (used + width > kLineBudget && used > kWrapIndent)) {
            const bool wrapped = line != nullptr;
            if (wrapped)
                line->addStretch(1);
            line = new QHBoxLayout;
            line->setSpacing(6);
            used = wrapped ? kWrapIndent : 0;
            if (wrapped)
                line->addSpacing(kWrapIndent);
            column->addLayout(line);
        }
        line->addWidget(w);
        used += width;
    }
    if (line)
        line->addStretch(1);
}

// The window's own rows flow line by line; the sensor rows (a table with a
// header) keep a grid, its columns as wide as their widest control.
QWidget *tabPage(const QList<QList<ControlSpec>> &rows, const QList<QList<ControlSpec>> &tableRows,
                 const std::function<QWidget *(const ControlSpec &)> &make)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setSpacing(4);
    for (const QList<ControlSpec> &row : rows) {
        QList<QWidget *> widgets;
        for (const ControlSpec &c : row)
            widgets << make(c);
        addFlowRow(column, widgets);
    }
    if (!tableRows.isEmpty()) {
        auto *grid = new QGridLayout;
        for (int r = 0; r < tableRows.size(); ++r) {
            const QList<ControlSpec> &row = tableRows.at(r);
            if (row.size() == 1) { // a title: across the table, not widening its first column
                grid->addWidget(make(row.first()), r, 0, 1, -1);
                continue;
            }
            for (int c = 0; c < row.size(); ++c)
                grid->addWidget(make(row.at(c)), r, c);
        }
        grid->setColumnStretch(grid->columnCount(), 1);
        column->addLayout(grid);
    }
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    return scroll;
}

} // namespace

SetupDialog::SetupDialog(PluginContext &ctx, SetupSeams seams, std::array<QColor, 16> &custom, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_window(ctx, seams, custom)
{
    setObjectName(QStringLiteral("Dialog"));
    setWindowTitle(QStringLiteral("Vorlanta Setup"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    const auto make = [this](const ControlSpec &s) { return makeControl(s); };
    const QList<TabSpec> &tabs = SetupTabs();
    for (int t = 0; t < tabs.size(); ++t) {
        const QList<QList<ControlSpec>> table = seams.rows ? seams.rows->layout(t) : QList<QList<ControlSpec>>();
        m_tabs->addTab(tabPage(tabs.at(t).rows, table, make), tabs.at(t).caption);
    }
    // Fourteen tabs do not fit one row of a 1280 px window: the pages are
    // chosen from a list at the side, every one in view, and the tab row
    // is hidden.
    m_tabs->tabBar()->hide();
    m_tabs->setDocumentMode(true);
    auto *pages = new QListWidget;
    pages->setObjectName(QStringLiteral("SetupPages"));
    for (int t = 0; t < m_tabs->count(); ++t)
        pages->addItem(m_tabs->tabText(t));
    pages->setSpacing(3);
    pages->setCurrentRow(0);
    pages->setFixedWidth(pages->sizeHintForColumn(0) + 2 * pages->frameWidth() + 12);
    pages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(pages, &QListWidget::currentRowChanged, m_tabs, &QTabWidget::setCurrentIndex);
    connect(m_tabs, &QTabWidget::currentChanged, pages, [pages](int t) { pages->setCurrentRow(t); });
    auto *body = new QHBoxLayout;
    body->addWidget(pages);
    body->addWidget(m_tabs, 1);
    auto *bottom = new QHBoxLayout;
    for (const ControlSpec &s : SetupFrameControls())
        bottom->addWidget(makeControl(s));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(answerLabel()); // just above the buttons it answers
    layout->addLayout(bottom);
    resize(1280, 800);

    m_window.form().changed = [this](const QString &name) { refresh(name); };
    m_window.closed = [this] { closeAfterUnload(); };
    for (const QString &name : m_window.form().names())
        refresh(name);
}

SetupDialog::~SetupDialog()
{
    m_window.form().changed = nullptr;
    m_window.closed = nullptr;
}

QLabel *SetupDialog::answerLabel()
{
    auto *label = qobject_cast<QLabel *>(makeControl(ControlSpec{ControlKind::Label, QLatin1String(kUpdateAnswer), QString()}));
    label->setWordWrap(true);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

void SetupDialog::closeAfterUnload()
{
    const QString &answer = m_window.closingAnswer();
    if (answer.isEmpty()) {
        done(QDialog::Rejected);
        return;
    }
    // Update closed the window (its state is gone, SetupOpen is off); it
    // stays on screen a moment, inert, so the user reads what Update did.
    // Esc or the close button ends the moment at once.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w->objectName() != QLatin1String(kUpdateAnswer))
            w->setEnabled(false);
    }
    const int shown = answer == QLatin1String("Saved") ? kSavedShownMs : kReasonShownMs;
    QTimer::singleShot(shown, this, [this] {
        if (isVisible())
            done(QDialog::Rejected);
    });
}

void SetupDialog::loadWindow()
{
    m_window.load([this] {
        raise();
        activateWindow();
    });
    m_tabs->setCurrentIndex(m_window.form().index(QStringLiteral("SSTab1")));
}

QWidget *SetupDialog::makeControl(const ControlSpec &spec)
{
    QWidget *w = nullptr;
    const QString name = spec.name;
    SetupForm &form = m_window.form();
    switch (spec.kind) {
    case ControlKind::Check: {
        auto *box = new QCheckBox(spec.caption);
        // toggled, not clicked: a value set by code runs the Click as well.
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            if (!m_refreshing)
                m_window.form().setChecked(name, on);
        });
        w = box;
        break;
    }
    case ControlKind::Option: {
        auto *button = new QRadioButton(spec.caption);
        button->setAutoExclusive(false);
        connect(button, &QRadioButton::toggled, this, [this, name](bool on) {
            if (!m_refreshing && on)
                m_window.form().setChecked(name, true);
        });
        w = button;
        break;
    }
    case ControlKind::Text: {
        auto *edit = new QLineEdit;
        connect(edit, &QLineEdit::textEdited, this, [this, name](const QString &t) { m_window.form().setText(name, t); });
        edit->installEventFilter(this);
        w = edit;
        break;
    }
    case ControlKind::Combo: {
        auto *combo = new QComboBox;
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents); // whole entries, never cut
        // The profile lists take typed text (never stored); the function lists do not.
        combo->setEditable(name.startsWith(QLatin1String("ClientScreen")));
        connect(combo, &QComboBox::activated, this, [this, name](int i) { m_window.form().setIndex(name, i); });
        w = combo;
        break;
    }
    case ControlKind::Button: {
        auto *button = new QPushButton(spec.caption);
        // Enter in a text box does what Update does; no other button is
        // pressed by a key the user meant for a box.
        button->setAutoDefault(false);
        button->setDefault(name == QLatin1String("OKButton"));
        connect(button, &QPushButton::clicked, this, [this, name] { clickButton(name); });
        w = button;
        break;
    }
    case ControlKind::Label: {
        auto *label = new QLabel(spec.caption);
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
    }
    }
    w->setObjectName(name);
    m_widgets.insert(name, w);
    Q_UNUSED(form);
    return w;
}

void SetupDialog::refresh(const QString &name)
{
    QWidget *w = m_widgets.value(name);
    if (!w)
        return;
    const ControlValue &c = m_window.form().control(name);
    m_refreshing = true;
    const QSignalBlocker block(w);
    if (auto *box = qobject_cast<QCheckBox *>(w)) {
        box->setText(c.text);
        box->setChecked(c.checked);
        // The form's width, but never narrower than the caption.
        if (c.width > 0)
            box->setFixedWidth(std::max(c.width / 15, box->sizeHint().width()));
    } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
        radio->setText(c.text);
        radio->setChecked(c.checked);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (edit->text() != c.text) {
            edit->setText(c.text);
            edit->setCursorPosition(0); // the start of a long text shows, not its end
        }
        edit->setReadOnly(c.readOnly);
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QStringList current;
        for (int i = 0; i < combo->count(); ++i)
            current << combo->itemText(i);
        if (current != c.items) {
            combo->clear();
            combo->addItems(c.items);
        }
        combo->setCurrentIndex(c.index);
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        button->setText(c.text);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(c.text);
    }
    w->setEnabled(c.enabled);
    // Hidden only while the window says so; a tab's own visibility is its page's.
    w->setVisible(c.visible);
    m_refreshing = false;
}

void SetupDialog::clickButton(const QString &name)
{
    // A failing host call in a button's work is logged; it never leaves the window.
    try {
        m_window.form().click(name);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, name + QLatin1Char(':'), e);
    }
}

bool SetupDialog::eventFilter(QObject *watched, QEvent *event)
{
    const QString name = watched->objectName();
    if (event->type() == QEvent::MouseButtonDblClick && HasColorPicker(name)) {
        m_window.pickColor(name);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && name == QLatin1String("LocalHumidityDevice2"))
        m_window.form().click(name);
    return QDialog::eventFilter(watched, event);
}

void SetupDialog::closeEvent(QCloseEvent *event)
{
    if (m_window.unloaded() || m_window.requestClose())
        event->accept();
    else
        event->ignore();
}

void SetupDialog::reject()
{
    if (m_window.unloaded() || m_window.requestClose())
        QDialog::reject();
}
