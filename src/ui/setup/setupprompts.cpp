// The window's message boxes and colour chooser on Qt's dialogs.
#include "ui/setup/setupseams.h"

#include <QColorDialog>
#include <QMessageBox>
#include <QPointer>

namespace {

// Each call builds its own box and blocks in exec until the user answers. Plain text format keeps
// markup in a message from being interpreted.
class MessageBoxPrompter : public SetupPrompter
{
public:
    explicit MessageBoxPrompter(QWidget *parent) : m_parent(parent) {}
    void message(const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vorlanta Setup"), text, QMessageBox::Ok, m_parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    bool askOkCancel(const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Vorlanta Setup"), text,
                        QMessageBox::Ok | QMessageBox::Cancel, m_parent);
        box.setTextFormat(Qt::PlainText);
        // Esc or closing the box counts as Cancel and gives false.
        return box.exec() == QMessageBox::Ok;
    }

private:
    // Becomes null when the parent widget is destroyed, so a later box opens without a parent
    // instead of using a dangling pointer.
    QPointer<QWidget> m_parent;
};

class ColorDialogChooser : public ColorChooser
{
public:
    explicit ColorDialogChooser(QWidget *parent) : m_parent(parent) {}
    std::optional<QColor> choose(const QColor &initial, std::array<QColor, 16> &custom) override
    {
        // The dialog's custom colours are shared by the process; the window's
        // own set is put in before and read back after.
        for (int i = 0; i < 16; ++i)
            QColorDialog::setCustomColor(i, custom[size_t(i)]);
        QColorDialog dialog(initial, m_parent);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Read back before the result is tested, so custom colours changed in a dialog that ends
        // in Cancel are kept as well.
        for (int i = 0; i < 16; ++i)
            custom[size_t(i)] = QColorDialog::customColor(i);
        if (!accepted)
            return std::nullopt;
        // Valid only after acceptance, hence the empty result above for Cancel.
        return dialog.selectedColor();
    }

private:
    QPointer<QWidget> m_parent;
};

} // namespace

std::unique_ptr<SetupPrompter> makeMessageBoxPrompter(QWidget *parent)
{
    return std::make_unique<MessageBoxPrompter>(parent);
}

std::unique_ptr<ColorChooser> makeColorDialogChooser(QWidget *parent)
{
    return std::make_unique<ColorDialogChooser>(parent);
}
