#pragma once
// What the setup window asks of the world around it, behind small
// interfaces so that tests answer in place of a user: message boxes, the
// colour chooser, the message pump of Update, the device mover of the web
// setup pages and the sensor rows.

#include "ui/setup/setupcatalog.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class SetupForm;
struct PluginContext;

// Message boxes. Texts are shown as plain text, never as markup.
class SetupPrompter
{
public:
    virtual ~SetupPrompter() = default;
    virtual void message(const QString &text) = 0;
    // OK and Cancel; true for OK.
    virtual bool askOkCancel(const QString &text) = 0;
};

// A modal colour chooser that starts at `initial`, shows and updates the
// sixteen custom colours, and gives the chosen colour or nothing (Cancel).
class ColorChooser
{
public:
    virtual ~ColorChooser() = default;
    virtual std::optional<QColor> choose(const QColor &initial, std::array<QColor, 16> &custom) = 0;
};

// QMessageBox and QColorDialog, parented to the window.
std::unique_ptr<SetupPrompter> makeMessageBoxPrompter(QWidget *parent);
std::unique_ptr<ColorChooser> makeColorDialogChooser(QWidget *parent);

// Moves, creates or deletes the named host device of a device code
// (oldCode, newCode, name); handles and logs its own errors.
using RenameVirtualDeviceRoutine = std::function<void(const QString &oldCode, const QString &newCode, const QString &name)>;

// The sensor rows of the eight sensor tabs as the window's load and Update
// call them.
class SensorRows
{
public:
    virtual ~SensorRows() = default;
    // Adds the rows' controls to the form (before the load).
    virtual void addControls(SetupForm &form) = 0;
    // Load step: the setup sensor table, the rows and the recounted
    // SensorTypeCount.
    virtual void load(SetupForm &form) = 0;
    // Load step: the rows' debug lines (DebugLog on).
    virtual void logDebugLines(SetupForm &form) = 0;
    // Update: blanks of the field boxes become "_".
    virtual void normalizeFields(SetupForm &form) = 0;
    // Every reason to refuse the Update; runs before anything is written.
    virtual QStringList check(SetupForm &form) = 0;
    // Update's second and third phases. The second gives what kept the map
    // from being saved when its check, run again, refused it (none: saved).
    virtual QStringList saveDatabaseEntries(SetupForm &form) = 0;
    virtual void saveDevicesAndRenames(SetupForm &form) = 0;
    // The device code box of every row, rows 0 to 97.
    virtual QStringList rowDeviceCodes(const SetupForm &form) const = 0;
    // "Reset Error Counts": every row's error count label empty.
    virtual void clearErrorCounts(SetupForm &form) = 0;
    // The mission window writes a row's T05ID label.
    virtual void setT05IDCaption(SetupForm &form, int row, const QString &caption) = 0;
    // The rows' controls of a tab (6: User/Misc, 7-10 analog, 11-13
    // discrete), row by row, for the dialog to show.
    virtual QList<QList<ControlSpec>> layout(int tab) const
    {
        Q_UNUSED(tab);
        return {};
    }
};

// Rows that show nothing and change nothing (until the sensor rows exist).
std::unique_ptr<SensorRows> makeSensorRowsStandIn();

struct SetupSeams
{
    std::shared_ptr<SetupPrompter> prompter;
    std::shared_ptr<ColorChooser> chooser;
    // Lets the waiting messages run once (Update's phases).
    std::function<void()> pump;
    RenameVirtualDeviceRoutine renameVirtualDevice;
    std::shared_ptr<SensorRows> rows;
};
