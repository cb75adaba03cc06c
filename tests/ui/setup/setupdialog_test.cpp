// The window on screen (offscreen): the service's opening and closing, the
// widgets' names and wiring, the modal call and the menu entry.
#include "setupfixture.h"

#include "core/loopwaits.h"
#include "plugin/menus.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupcatalog.h"
#include "ui/setup/setupdialog.h"
#include "ui/setup/setupwindowservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QEventLoop>

namespace {

QString q(const char *s) { return QString::fromLatin1(s); }

} // namespace

class SetupDialogTest : public SetupTest
{
protected:
    SetupDialogTest() { ctx.services.setup = &services; }
    ~SetupDialogTest() override { qApp->setProperty(kNoDisplayProperty, QVariant()); }

    template <class W> W *widget(const char *name)
    {
        SetupDialog *d = services.dialog();
        return d ? d->findChild<W *>(q(name)) : nullptr;
    }

    SetupWindowServices services{ctx, [this] { return seams(); }};
};

TEST_F(SetupDialogTest, ModelessOpeningShowsTheTabsAndWiresTheWidgets)
{
    setTemp(q("UseCSV2"), q("1"));
    services.showDialog(false);
    SetupDialog *d = services.dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), q("Vorlanta Setup"));
    ASSERT_EQ(d->tabs()->count(), 14);
    EXPECT_EQ(d->tabs()->tabText(0), q("Interface / Main"));
    EXPECT_EQ(d->tabs()->tabText(13), q("Discrete (3)"));
    EXPECT_EQ(d->tabs()->currentIndex(), 0);
    EXPECT_TRUE(ctx.setup.SetupOpen);

    // Loading ran the Click of UseCSV2; the widgets show the model.
    auto *useDatabase = widget<QCheckBox>("UseDatabase");
    ASSERT_NE(useDatabase, nullptr);
    EXPECT_TRUE(useDatabase->isChecked());
    EXPECT_TRUE(widget<QLineEdit>("CSVFilename2")->isEnabled());
    EXPECT_FALSE(widget<QLineEdit>("CSVFilename")->isEnabled());
    ASSERT_NE(widget<QCheckBox>("DebugLog_0"), nullptr);
    EXPECT_EQ(widget<QComboBox>("ClientScreen_1")->currentText(), q("600"));
    EXPECT_EQ(widget<QLineEdit>("ClientIP_0")->text(), q("Default"));

    // A user's tick runs the Click: the file row is enabled.
    widget<QCheckBox>("UseCSV")->setChecked(true);
    EXPECT_TRUE(d->window().form().checked(q("UseCSV")));
    EXPECT_TRUE(widget<QLineEdit>("CSVFilename")->isEnabled());
    // Typing reaches the model; a double click opens the chooser.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, q("X"));
    widget<QLineEdit>("StyleSheet")->end(false);
    QCoreApplication::sendEvent(widget<QLineEdit>("StyleSheet"), &typed);
    EXPECT_EQ(d->window().form().text(q("StyleSheet")), q("StyleNoBody.cssX"));
    chooser->answer = QColor(10, 11, 12);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(widget<QLineEdit>("bca"), &dbl);
    EXPECT_EQ(widget<QLineEdit>("bca")->text(), q("0A0B0C"));
    // Opening again while open only brings it up: the edits stay.
    services.showDialog(false);
    EXPECT_EQ(services.dialog(), d);
    EXPECT_EQ(d->window().form().text(q("StyleSheet")), q("StyleNoBody.cssX"));

    host.savedIni.clear();
    widget<QPushButton>("CancelButton")->click();
    EXPECT_EQ(services.dialog(), nullptr);
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(ctx.setup.SetupOpen);
    EXPECT_TRUE(host.savedIni.isEmpty());
}

TEST_F(SetupDialogTest, ModalCallReturnsOnlyAfterTheWindowClosedAndTheLoopRunsMeanwhile)
{
    int ticks = 0;
    bool wasOpen = false;
    QTimer page; // stands for page requests answered by the event loop
    page.setInterval(0);
    QObject::connect(&page, &QTimer::timeout, [&] {
        if (++ticks == 3) {
            wasOpen = services.dialog() && services.dialog()->isVisible();
            services.dialog()->close(); // the frame's close button
        }
    });
    page.start();
    services.showDialog(true);
    page.stop();
    EXPECT_TRUE(wasOpen);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(services.dialog(), nullptr);
    EXPECT_FALSE(ctx.setup.SetupOpen);
}

TEST_F(SetupDialogTest, MenuEntryOpensTheWindowAndShutdownClosesIt)
{
    ctx.services.setup = &services;
    QTimer::singleShot(20, [&] { services.unloadDialog(); });
    SelectMenu(ctx, QVariant(q("Setup Form")));
    EXPECT_EQ(services.dialog(), nullptr);
    EXPECT_FALSE(ctx.setup.SetupOpen);
    EXPECT_EQ(ctx.serial.Temp05QuietInterval, 4000);
}

TEST_F(SetupDialogTest, WithoutADisplayTheOpeningIsRefusedWithALogLine)
{
    qApp->setProperty(kNoDisplayProperty, true);
    services.showDialog(true);
    EXPECT_EQ(services.dialog(), nullptr);
    EXPECT_FALSE(ctx.setup.SetupOpen);
    EXPECT_FALSE(logLines().filter(q("no display")).isEmpty());
}

TEST_F(SetupDialogTest, CustomColoursOutliveReopening)
{
    chooser->defineCustom = QColor(1, 2, 3);
    chooser->answer = QColor(1, 2, 3);
    services.showDialog(false);
    services.dialog()->window().pickColor(q("GUIColor"));
    services.dialog()->window().cancel();
    chooser->defineCustom.reset();
    services.showDialog(false);
    services.dialog()->window().pickColor(q("bca"));
    EXPECT_EQ(chooser->customSeen.last(), QColor(1, 2, 3));
    EXPECT_EQ(services.customColors()[0], QColor(1, 2, 3));
}

TEST_F(SetupDialogTest, LabelsShowStoredTextAsPlainText)
{
    ctx.core.gBaseCode = q("<b>");
    services.showDialog(false);
    auto *label = widget<QLabel>("HouseCode");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains(q("<b>")));
}

TEST_F(SetupDialogTest, SensorTabsShowTheRowsControls)
{
    realRows = std::make_shared<SetupSensorRows>(ctx);
    setIni("Vorlanta.ini", "Database", q("R61"), q("\"tblR61,12,1\""));
    ctx.core.gBaseCode = q("R");
    services.showDialog(false);
    SetupDialog *d = services.dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(widget<QComboBox>("SensorFunction_49"), nullptr); // user row 85
    EXPECT_TRUE(d->tabs()->widget(6)->isAncestorOf(widget<QComboBox>("SensorFunction_49")));
    ASSERT_NE(widget<QCheckBox>("isOutput_0"), nullptr);           // discrete row 49
    EXPECT_TRUE(d->tabs()->widget(11)->isAncestorOf(widget<QCheckBox>("isOutput_0")));
    EXPECT_TRUE(widget<QCheckBox>("isOutput_0")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("isOutput_0")->isEnabled());
    EXPECT_EQ(widget<QLineEdit>("VirtualDeviceId_49")->text(), q("R61"));
    EXPECT_FALSE(widget<QPushButton>("Mission_0")->isVisibleTo(d));
    EXPECT_EQ(widget<QComboBox>("SensorFunction_0")->currentText(), q("Temperature"));
    EXPECT_EQ(widget<QLabel>("SensorTabTitle_11")->text(),
              q("Relationships between Discrete Sensors, Devices, and Database Fields"));
    d->window().cancel();
}

// At 1280 x 800 every tab fits without scrolling sideways, every tab is
// reachable without arrows, and each tab is written to
// build/tests/screenshots/ for a person to review.
TEST_F(SetupDialogTest, EveryTabFits1280By800WithoutScrollingSideways)
{
    realRows = std::make_shared<SetupSensorRows>(ctx);
    services.showDialog(false);
    SetupDialog *d = services.dialog();
    ASSERT_NE(d, nullptr);
    d->resize(1280, 800);
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + q("/screenshots");
    QDir().mkpath(folder);
    for (int t = 0; t < d->tabs()->count(); ++t) {
        SCOPED_TRACE(d->tabs()->tabText(t).toStdString());
        d->tabs()->setCurrentIndex(t);
        QCoreApplication::processEvents();
        auto *scroll = qobject_cast<QScrollArea *>(d->tabs()->widget(t));
        ASSERT_NE(scroll, nullptr);
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        d->grab().save(folder + QStringLiteral("/setup-tab-%1.png").arg(t, 2, 10, QLatin1Char('0')));
    }
    // No tab hides behind scroll arrows: the list of tabs shows them all.
    auto *pages = d->findChild<QListWidget *>(q("SetupPages"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), d->tabs()->count());
    EXPECT_LE(pages->sizeHintForRow(0) * pages->count(), pages->viewport()->height());
    pages->setCurrentRow(5);
    EXPECT_EQ(d->tabs()->currentIndex(), 5);
    EXPECT_TRUE(d->windowTitle().size() > 0);
    d->window().cancel();
}

// The window is a dialog of the running service: closing it, though it is
// the last window, leaves the event loop (and the service) running.
TEST_F(SetupDialogTest, ClosingTheWindowLeavesTheEventLoopRunning)
{
    const bool before = qApp->quitOnLastWindowClosed();
    qApp->setQuitOnLastWindowClosed(true); // the toolkit's own default
    for (const char *how : {"CancelButton", "frame"}) {
        SCOPED_TRACE(how);
        QTimer::singleShot(0, qApp, [&] {
            QTimer::singleShot(0, qApp, [&] {
                if (QString::fromLatin1(how) == u"frame")
                    services.dialog()->close();
                else
                    widget<QPushButton>(how)->click();
            });
            services.showDialog(true);
            // Ended by the test, not by the closing.
            QTimer::singleShot(100, qApp, [] { qApp->exit(42); });
        });
        EXPECT_EQ(qApp->exec(), 42);
        EXPECT_EQ(services.dialog(), nullptr);
    }
    qApp->setQuitOnLastWindowClosed(before);
}

// Enter in a text box does what Update does (never what the first button
// of the window does), and a long text shows from its start.
TEST_F(SetupDialogTest, EnterInATextBoxUpdatesAndBoxesShowTheStartOfTheirText)
{
    const QString longPath = q("/var/lib/vorlanta/databases/sensors-of-the-whole-house-2026.db");
    setTemp(q("Database"), q("\"") + longPath + q("\""));
    services.showDialog(false);
    SetupDialog *d = services.dialog();
    ASSERT_NE(d, nullptr);
    auto *database = widget<QLineEdit>("Database");
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->text(), longPath);
    EXPECT_EQ(database->cursorPosition(), 0);

    auto *update = widget<QPushButton>("OKButton");
    ASSERT_NE(update, nullptr);
    for (QPushButton *b : d->findChildren<QPushButton *>())
        EXPECT_EQ(b->isDefault() || b->autoDefault(), b == update) << b->objectName().toStdString();
    const bool rawData = ctx.settings.ShowRawData;
    const QString rawCaption = widget<QPushButton>("RawData")->text();
    host.savedIni.clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget<QLineEdit>("T05SampleInterval"), &enter);
    EXPECT_FALSE(host.savedIni.isEmpty()) << "Enter did not update";
    EXPECT_EQ(ctx.settings.ShowRawData, rawData);
    if (QPushButton *raw = widget<QPushButton>("RawData")) {
        EXPECT_EQ(raw->text(), rawCaption);
    }
}

// Update answers in the window, above its buttons: a refused Update's line
// says why and the window stays for the mending; a saved one says "Saved"
// in the window, inert, which then closes by itself.
TEST_F(SetupDialogTest, UpdateSaysInTheWindowWhetherItSaved)
{
    services.showDialog(false);
    SetupDialog *d = services.dialog();
    ASSERT_NE(d, nullptr);
    auto *answer = widget<QLabel>(kUpdateAnswer);
    auto *update = widget<QPushButton>("OKButton");
    ASSERT_NE(answer, nullptr);
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(answer->text().isEmpty());
    EXPECT_FALSE(answer->isVisible()); // no empty line until Update says something

    const QString interval = d->window().form().text(q("DSSampleInterval"));
    d->window().form().setText(q("DSSampleInterval"), q("abc"));
    update->click();
    EXPECT_TRUE(answer->text().startsWith(q("Setup Changes not accepted: DS9490/DS9097U update interval (seconds) \"abc\""))) << answer->text().toStdString();
    EXPECT_TRUE(answer->isVisible());
    EXPECT_EQ(services.dialog(), d);
    EXPECT_TRUE(update->isEnabled());
    const QString folder = QCoreApplication::applicationDirPath() + q("/screenshots");
    QDir().mkpath(folder);
    d->grab().save(folder + q("/setup-update-refused.png"));

    d->window().form().setText(q("DSSampleInterval"), interval);
    update->click();
    EXPECT_EQ(answer->text(), q("Saved"));
    EXPECT_FALSE(ctx.setup.SetupOpen);
    EXPECT_EQ(services.dialog(), nullptr); // unloaded: a new opening loads anew
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(answer->isEnabled());
    EXPECT_FALSE(update->isEnabled());
    EXPECT_FALSE(d->tabs()->isEnabled());
    d->grab().save(folder + q("/setup-update-saved.png"));
    QEventLoop closing;
    QObject::connect(d, &QDialog::finished, &closing, &QEventLoop::quit);
    QTimer::singleShot(60000, &closing, &QEventLoop::quit);
    closing.exec();
    EXPECT_FALSE(d->isVisible());
}

// The frame's close button (or Esc) ends the answer's moment at once.
TEST_F(SetupDialogTest, TheAnswersMomentEndsWithTheCloseButton)
{
    services.showDialog(false);
    SetupDialog *d = services.dialog();
    ASSERT_NE(d, nullptr);
    widget<QPushButton>("OKButton")->click();
    ASSERT_TRUE(d->isVisible());
    EXPECT_TRUE(d->close());
    EXPECT_FALSE(d->isVisible());
}

// Update's turns of the event loop between its steps are a wait: a save that
// arrives from a web page meanwhile is held and runs once Update has
// returned, not between two of its steps.
TEST(SetupWindowPump, WorkThatRebuildsIsHeldUntilUpdateReturns)
{
    PluginContext ctx;
    const SetupSeams seams = DefaultSetupSeams(ctx);
    bool arrived = false;
    bool ran = false;
    bool pumping = true;
    bool ranWhilePumping = false;
    QTimer::singleShot(0, [&] {
        arrived = true;
        RunOutsideWaits(ctx, [&] {
            ran = true;
            ranWhilePumping = pumping;
        });
    });
    for (int turn = 0; turn < 1000 && !arrived; ++turn)
        seams.pump();
    ASSERT_TRUE(arrived);
    seams.pump();
    pumping = false;
    EXPECT_FALSE(ranWhilePumping) << "the save ran between two steps of Update";
    for (int turn = 0; turn < 1000 && !ran; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(ran) << "the held save never ran";
}
