// The groups page on the fake host.
#include "support/qtprint.h"
#include "trendsfixture.h"
#include "core/services/menuservices.h"
#include "web/pages/groupspage.h"
#include "web/setup/postedform.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Counts the menus made anew; each makes a link bar of its own, so the
// page shows which one it was built with.
class CountedMenus : public MenuServices
{
public:
    explicit CountedMenus(PluginContext &ctx) : m_ctx(ctx) {}
    // The counter goes up before it is written, so the first refresh gives "bar 1".
    void RefreshMenus() override { m_ctx.web.MenuLinkBar = QStringLiteral("<p>bar %1</p>").arg(++refreshed); }
    int refreshed = 0;

private:
    PluginContext &m_ctx;
};

// Fixture for the page tests: three logged sensors, a fake host that keeps the settings, and
// helpers that post a form and read the answer. Stored settings last from one visit to the next
// within a test, so a test can play a whole conversation with the page.
class GroupsPageTest : public ::testing::Test, public TrendsContext
{
protected:
    void SetUp() override
    {
        ctx.services.menus = &menus;
        // The page names a sensor's controls with a letter, the location and the sensor's name. R5
        // therefore has SGardenTemp to select it, and AGardenTemp, DGardenTemp, EGardenTemp and
        // CGardenTemp for its axis, drawing, ExZero and colour.
        logDevice(QStringLiteral("R5"), QStringLiteral("S5"), 0, QStringLiteral("Temp"), QStringLiteral("Garden"));
        logDevice(QStringLiteral("R7"), QStringLiteral("S7"), 6, QStringLiteral("Humidity"), QStringLiteral("Attic"));
        logDevice(QStringLiteral("R12"), QStringLiteral("S12"), 0, QStringLiteral("Air"), QStringLiteral("Basement"));
        SensorTable &sensors = ctx.sensors.SensorList;
        // The two lists run in parallel: the serial number at index 0 belongs to R5. R7 and R12
        // get none, which the sort by address relies on.
        sensors.SerialNumber = QStringList{QStringLiteral("3A0000054A913C28"), QString()};
        sensors.SerialDeviceCode = QStringList{QStringLiteral("R5"), QString()};
        for (int t = 0; t < 35; ++t)
            ctx.sensors.SensorTypeName[t] = QStringLiteral("Type%1").arg(t);
    }

    // Clears only the record of writes, not the stored values, so saved() tells what this one
    // visit wrote while group() still sees earlier saves. The request is left as it is: a second
    // call without post() sends the same fields again.
    QString page()
    {
        host->savedIni.clear();
        return TemperatureGroup_ASP(ctx);
    }
    // What the page stored in the plug-in's settings (the native header
    // seeds the host's own include settings).
    QStringList saved() const { return host->savedIni.filter(QStringLiteral("Vorlanta.ini|")); }
    // QString() compares equal to empty text, so a test for it does not tell a missing key from
    // one stored empty.
    QString group(const QString &name) const { return host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Group"), name); }
    QString sortOrder() const { return temperatureKey(QStringLiteral("sortOrder")); }
    // Empties the form and hands the request back, so that the f calls can be chained. Called
    // alone it makes the next visit a plain one.
    FakeRequest &post() { request.form.clear(); return request; }
    // The page's form as a browser posts it untouched: its controls as
    // shown and its hidden fields.
    using Form = QMap<QString, QString>;
    // The keys come out in lower case, so tests change a form through names such as cgardentemp or
    // selectorupdate. Submit buttons are not pressed here: a test adds selectorupdate itself when
    // it wants a save.
    static Form formOf(const QString &html)
    {
        Form f;
        const ShownControls shown = ControlsAsShown(html);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            // A control without a value, such as an unticked box, is left out, as a browser leaves
            // it out of a post.
            if (!it.value().isEmpty())
                f.insert(it.key(), it.value().join(QStringLiteral(", ")));
        }
        // Allows blanks around the equals signs of type and value, but wants single quotes and
        // this order of attributes. A hidden field written in another way would be missing from
        // the form.
        static const QRegularExpression hidden(QStringLiteral("<input type\\s*=\\s*'hidden' name='([^']+)' value\\s*=\\s*'([^']*)'>"));
        for (auto it = hidden.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            // Hidden fields go in after the controls, so one of the same name would replace the
            // control's value. Of the HTML entities only &amp; is turned back into its character.
            f.insert(m.captured(1).toLower(), QString(m.captured(2)).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        }
        return f;
    }
    // Posts exactly the fields of the map and nothing from an earlier request. Removing a key from
    // the map is therefore how a test unticks a box.
    QString send(const Form &form)
    {
        request.form.clear();
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            request.f(it.key(), it.value());
        return page();
    }
    // Gives an empty string when the page has no answer line. Refusals are worded elsewhere in the
    // page, so an empty result can also mean that a post was refused.
    static QString answerOf(const QString &html)
    {
        static const QRegularExpression line(QStringLiteral("<p class='answer'><b>([^<]*)</b></p>"));
        const auto m = line.match(html);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    // ctx belongs to the TrendsContext base, which is built before this member, so the reference
    // kept by menus is valid for its whole life.
    CountedMenus menus{ctx};
};

TEST_F(GroupsPageTest, PlainVisitShowsTheDefaultGroup)
{
    // The entry "R5"1+1FF0000 reads as axis 1, ExZero off, drawn, colour FF0000. The assertions
    // below find the axis and the colour again in the controls of SGardenTemp.
    setGroup(QStringLiteral("Default"), QStringLiteral("\"None\",\"LinSel\",\"R5\"1+1FF0000"));
    // A group whose stored text is only a pair of quotes counts as no group: the page must not
    // list it.
    setGroup(QStringLiteral("Gone"), QStringLiteral("\"\""));
    const QString html = page();
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral("value = 'Update Default'")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option value='Default'>Default")));
    EXPECT_FALSE(html.contains(QStringLiteral("value='Gone'")));
    // Default is the only real group here and it gets no Remove choice.
    EXPECT_FALSE(html.contains(QStringLiteral("Remove")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='None'>None")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='LinSel'>LinSel")));
    // Sorted by name: Attic, Basement, Garden.
    const qsizetype attic = html.indexOf(QStringLiteral("SAtticHumidity"));
    const qsizetype garden = html.indexOf(QStringLiteral("SGardenTemp"));
    // indexOf gives -1 for text that is not there. With attic known to be above 0, the two
    // comparisons that follow also fail when Basement or Garden is missing from the page.
    ASSERT_GT(attic, 0);
    EXPECT_LT(attic, html.indexOf(QStringLiteral("SBasementAir")));
    EXPECT_LT(html.indexOf(QStringLiteral("SBasementAir")), garden);
    EXPECT_TRUE(html.contains(QStringLiteral("name='SGardenTemp' checked value='on'")));
    // The radio button with value 1, labelled L, is the one ticked for axis 1.
    EXPECT_TRUE(html.contains(QStringLiteral("L<input type='radio' name='AGardenTemp'value='1'  checked>")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='CGardenTemp' value = 'FF0000'")));
    EXPECT_TRUE(html.contains(QStringLiteral("3A0000054A913C28")));
    // Form of a newer host; nine head cells; rows start even.
    EXPECT_TRUE(html.contains(QStringLiteral("action='/Temperature.asp'><input type='hidden' name='page' value='group'>")));
    EXPECT_EQ(html.count(QStringLiteral("class=\"TABLEROWODD\" align=\"center\"")), 9);
    EXPECT_LT(html.indexOf(QStringLiteral("TABLEROWEVEN")), html.indexOf(QStringLiteral("TABLEROWODD\" align=\"left")));
}

TEST_F(GroupsPageTest, OlderHostZoneButtonAndReducedHeader)
{
    // Four settings differ from the plain visit at once, and the assertions look for their
    // combined effect on the form's address, the colour button and the line breaks.
    ctx.core.gHostV2 = false;
    ctx.core.ControlSystemsIniExists = true;
    ctx.settings.excludeHeaderAndFooter = true;
    ctx.settings.CompatibilityMode = 2;
    const QString html = page();
    // Here the page is named in the address itself, while the plain visit finds it in a hidden
    // field.
    EXPECT_TRUE(html.contains(QStringLiteral("action='/Temperature.asp?Page=Group'>")));
    EXPECT_EQ(html.count(QStringLiteral("class=\"TABLEROWODD\" align=\"center\"")), 9);
    EXPECT_TRUE(html.contains(QStringLiteral("value='RGB'><input type='submit' name='sortColor' value='Zone'>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<br>")));
}

// Takes one group through the whole removal: asked for, kept, then confirmed. Only the confirming
// post may change the settings, and each step works on what the step before left in the host.
TEST_F(GroupsPageTest, RemoveAndGroupChoice)
{
    setGroup(QStringLiteral("Kitchen"), QStringLiteral("\"None\",\"Table\",\"R5\"+1"));
    setGroup(QStringLiteral("Old"), QStringLiteral("\"\"")); // what removal once left behind
    // The choice only asks, even with the update button (a browser
    // without script posts both).
    post().f(QStringLiteral("GroupPulldown"), QStringLiteral("RemoveKitchen"))
        .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("Update Kitchen"));
    QString html = page();
    EXPECT_TRUE(saved().isEmpty()) << saved().join(' ').toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("value = 'Update Kitchen'")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Remove the group Kitchen? Its settings are deleted.</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<input type='hidden' name='RemoveGroup' value='Kitchen'>"
                                             "<input type='submit' name='ConfirmRemoveGroup' value='Remove Kitchen'>")));
    // Enter in a box still presses Update: the question comes after it.
    EXPECT_LT(html.indexOf(QStringLiteral("name='SelectOrUpdate'")), html.indexOf(QStringLiteral("ConfirmRemoveGroup")));

    // Keep: nothing happens.
    post().f(QStringLiteral("KeepGroup"), QStringLiteral("Keep Kitchen")).f(QStringLiteral("RemoveGroup"), QStringLiteral("Kitchen"))
        .f(QStringLiteral("Group"), QStringLiteral("Kitchen"));
    // The RemoveGroup field is posted with Keep as well, so that field alone must not remove
    // anything.
    html = page();
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral("value = 'Update Kitchen'")));

    // Confirmed: the group leaves [Group] with the empty entry of old.
    post().f(QStringLiteral("ConfirmRemoveGroup"), QStringLiteral("Remove Kitchen")).f(QStringLiteral("RemoveGroup"), QStringLiteral("Kitchen"));
    html = page();
    // GetIniSection takes the section first and the file second, the other way round from
    // host->ini.
    EXPECT_FALSE(host->GetIniSection(QStringLiteral("Group"), QStringLiteral("Vorlanta.ini")).contains(QStringLiteral("Kitchen")));
    EXPECT_FALSE(host->GetIniSection(QStringLiteral("Group"), QStringLiteral("Vorlanta.ini")).contains(QStringLiteral("Old")));
    // The group on show no longer exists, so the page falls back to Default.
    EXPECT_TRUE(html.contains(QStringLiteral("value = 'Update Default'")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p class='answer'><b>Group Kitchen removed</b></p>")));
    EXPECT_FALSE(html.contains(QStringLiteral("value='Kitchen'")));

    // A Remove choice without a group name asks for nothing and stores nothing.
    post().f(QStringLiteral("GroupPulldown"), QStringLiteral("Remove"));
    html = page();
    EXPECT_TRUE(saved().isEmpty());

    // PriorGroup wins over Group; a new name shows every entry unselected.
    post().f(QStringLiteral("PriorGroup"), QStringLiteral("Fresh")).f(QStringLiteral("Group"), QStringLiteral("Edit"));
    html = page();
    EXPECT_TRUE(html.contains(QStringLiteral("value = 'Update Fresh'")));
    EXPECT_FALSE(html.contains(QStringLiteral(" checked value='on'")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option value='RemoveFresh'>Remove Fresh")));
}

// Each press stores an order that the next one starts from, so the rows of the table depend on
// their sequence. Nothing is stored at first and the page sorts by name, which is why the first
// sortName turns it round to "Name desc" and the second turns it back. sortDC gives the same order
// however often it is pressed.
TEST_F(GroupsPageTest, SortButtons)
{
    const struct { const char *button; const char *stored; } presses[] = {
        {"sortName", "Name desc"}, {"sortName", "Name"}, {"sortAddress", "Address"},
        {"sortDC", "DeviceSort"},  {"sortDC", "DeviceSort"},
    };
    for (const auto &p : presses) {
        // The value is a mere "x": the name of the button decides, not its label.
        post().f(QString::fromLatin1(p.button), QStringLiteral("x"));
        page();
        EXPECT_EQ(sortOrder(), QString::fromLatin1(p.stored)) << p.button;
    }
    // DeviceSort: R05, R07, R12.
    const QString html = page();
    // The request still carries the last sortDC press, so this visit sorts by device too. The keys
    // R05, R07 and R12 put Garden first, then Attic, then Basement.
    EXPECT_LT(html.indexOf(QStringLiteral("SGardenTemp")), html.indexOf(QStringLiteral("SAtticHumidity")));
    EXPECT_LT(html.indexOf(QStringLiteral("SAtticHumidity")), html.indexOf(QStringLiteral("SBasementAir")));

    // A stored order that names no column sorts by address (empty first).
    host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("sortOrder"),
                 QStringLiteral("Nonsense"));
    // Drops the sortDC press left in the request; it would store DeviceSort over the value just
    // set.
    post();
    const QString byAddress = page();
    // Only R5 has a serial number, so Basement, whose address is empty, comes before Garden.
    EXPECT_GT(byAddress.indexOf(QStringLiteral("SGardenTemp")), byAddress.indexOf(QStringLiteral("SBasementAir")));
    // Showing the page with a fallback order does not correct the stored one.
    EXPECT_EQ(sortOrder(), QStringLiteral("Nonsense"));
}

TEST_F(GroupsPageTest, RelaysAndForecastItemsAreOfferedByTheirFlags)
{
    host->addDevice(QStringLiteral("R70"), QStringLiteral("Pump"));
    host->addDevice(QStringLiteral("Q1"), QStringLiteral("Wind"));
    // The relay and the forecast item are both set up here, but the two Use flags are still off.
    // The first visit shows that being set up is not enough to be offered.
    ctx.settings.StoreRelayGroup[0] = true;
    ctx.settings.ForecastVDCode[0] = QStringLiteral("Q1");
    EXPECT_FALSE(page().contains(QStringLiteral("Pump")));
    ctx.settings.UseRelay05 = true;
    ctx.settings.UseForecast = true;
    const QString html = page();
    EXPECT_TRUE(html.contains(QStringLiteral("Type12"))); // the relay type
    // The device was added without a location, so its control is named by S and the device name
    // alone.
    EXPECT_TRUE(html.contains(QStringLiteral("SPump")));
    EXPECT_TRUE(html.contains(QStringLiteral("SWind")));
}

// Reads single entries out of a definition. After the quoted code come an optional axis, + or -
// for ExZero off or on, 1 or 0 for Draw, and the colour up to the next comma or the end. So
// "R50"2-0 is axis 2, ExZero on, not drawn, without a colour, and "R7"-1 has no axis digit and
// gives axis 0.
TEST(GroupParametersTest, EntriesOfADefinition)
{
    const QString def = QStringLiteral("\"None\",\"LinSel\",\"r5\"1+1FF0000,\"R50\"2-0,\"R7\"-1,\"R9\"0+0ABCDEF");
    struct Case { const char *code; bool select, draw, exZero; qint32 axis; const char *colour; };
    const Case cases[] = {
        {"R5", true, true, false, 1, "FF0000"}, // any case; not R50
        {"R50", true, false, true, 2, ""},
        {"R7", true, true, true, 0, ""},         // the setup window's form
        {"R9", true, false, false, 0, "ABCDEF"}, // the last entry's colour runs to the end
        {"R1", false, false, false, 0, ""},
    };
    for (const Case &c : cases) {
        // A new row for each case keeps one result from leaking into the next. For R1, which the
        // definition does not name, the row must show an unselected sensor.
        GroupRow row;
        GroupParameters(def, QString::fromLatin1(c.code), row);
        EXPECT_EQ(row.Select, c.select) << c.code;
        EXPECT_EQ(row.Draw, c.draw) << c.code;
        EXPECT_EQ(row.ExZero, c.exZero) << c.code;
        EXPECT_EQ(row.Axis, c.axis) << c.code;
        EXPECT_EQ(row.Color, QString::fromLatin1(c.colour)) << c.code;
    }
    // The key is the letter with two digits: 5 is padded to 05, and of 105 the last two digits
    // stay. Different devices can thus share a key.
    EXPECT_EQ(DeviceSortKey(QStringLiteral("R5")), QStringLiteral("R05"));
    EXPECT_EQ(DeviceSortKey(QStringLiteral("R105")), QStringLiteral("R05"));
}

TEST_F(GroupsPageTest, SaveWritesTheExampleByteForByte)
{
    post().f(QStringLiteral("Group"), QStringLiteral("Outside"))
        .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("Update Outside"))
        .f(QStringLiteral("Aggregate"), QStringLiteral("None"))
        .f(QStringLiteral("GraphStyle"), QStringLiteral("LinSel"))
        .f(QStringLiteral("SGardenTemp"), QStringLiteral("on"))
        .f(QStringLiteral("AGardenTemp"), QStringLiteral("1"))
        .f(QStringLiteral("DGardenTemp"), QStringLiteral("on"))
        .f(QStringLiteral("CGardenTemp"), QStringLiteral("FF0000"))
        .f(QStringLiteral("SAtticHumidity"), QStringLiteral("on"))
        .f(QStringLiteral("AAtticHumidity"), QStringLiteral("0"))
        .f(QStringLiteral("EAtticHumidity"), QStringLiteral("on"))
        .f(QStringLiteral("DBasementAir"), QStringLiteral("on")) // not selected: dropped
        .f(QStringLiteral("Y1Min"), QStringLiteral("10"))
        .f(QStringLiteral("Y1Max"), QStringLiteral("20"));
    const QString html = page();
    // Garden has axis 1, no E field and its D field, which gives 1+1 and the colour. Attic has
    // axis 0, its E field and no D field, which gives 0-0. R5 stands before R7 although the page
    // lists Attic above Garden.
    EXPECT_EQ(group(QStringLiteral("Outside")), QStringLiteral("\"None\",\"LinSel\",\"R5\"1+1FF0000,\"R7\"0-0"));
    // The entry in Scale holds four limits parted by commas. Only the first two were posted, so
    // the last two stay empty.
    EXPECT_EQ(host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), QStringLiteral("Outside")),
              QStringLiteral("10,20,,"));
    EXPECT_TRUE(html.contains(QStringLiteral("name='Y1Max' value='20'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='SGardenTemp' checked value='on'")));

    // A colour typed with a line break is stored without it; empty limits give ",,,".
    post().f(QStringLiteral("Group"), QStringLiteral("Outside"))
        .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("x"))
        .f(QStringLiteral("Aggregate"), QStringLiteral("Avg"))
        .f(QStringLiteral("GraphStyle"), QStringLiteral("Table"))
        .f(QStringLiteral("SGardenTemp"), QStringLiteral("on"))
        .f(QStringLiteral("CGardenTemp"), QStringLiteral("00FF\r\n00"));
    page();
    // No axis was posted, which is written as 0, and no D field, which is written as 0 after the
    // plus sign. The text 0+000FF00 is therefore 0+0 followed by the colour 00FF00.
    EXPECT_EQ(group(QStringLiteral("Outside")), QStringLiteral("\"Avg\",\"Table\",\"R5\"0+000FF00"));
    EXPECT_EQ(host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), QStringLiteral("Outside")),
              QStringLiteral(",,,"));
}

// The host's menu and the link bar list the groups: every save and removal
// has them made anew before the page is written; a refused post, a removal
// only asked for and one of no group do not.
TEST_F(GroupsPageTest, SavesAndRemovalsHaveTheMenusMadeAnew)
{
    setGroup(QStringLiteral("Kitchen"), QStringLiteral("\"None\",\"Table\",\"R5\"+1"));
    // A complete and valid save apart from the colour, so the colour alone decides whether the
    // post is accepted.
    const auto save = [this](const QString &colour) {
        post().f(QStringLiteral("Group"), QStringLiteral("Outside"))
            .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("Update Outside"))
            .f(QStringLiteral("Aggregate"), QStringLiteral("None"))
            .f(QStringLiteral("GraphStyle"), QStringLiteral("LinSel"))
            .f(QStringLiteral("SGardenTemp"), QStringLiteral("on"))
            .f(QStringLiteral("CGardenTemp"), colour);
        return page();
    };
    // The link bar of the refreshed menus is already in this answer, which shows that the refresh
    // came before the page was built.
    EXPECT_TRUE(save(QStringLiteral("FF0000")).contains(QStringLiteral("<p>bar 1</p>")));
    EXPECT_EQ(menus.refreshed, 1);
    // A colour name is no valid colour here: the post is refused and the count stays at 1.
    save(QStringLiteral("red"));
    EXPECT_EQ(menus.refreshed, 1);

    post().f(QStringLiteral("GroupPulldown"), QStringLiteral("RemoveKitchen"));
    page();
    EXPECT_EQ(menus.refreshed, 1);
    post().f(QStringLiteral("ConfirmRemoveGroup"), QStringLiteral("Remove Kitchen")).f(QStringLiteral("RemoveGroup"), QStringLiteral("Kitchen"));
    EXPECT_TRUE(page().contains(QStringLiteral("<p>bar 2</p>")));
    EXPECT_EQ(menus.refreshed, 2);
    // The same confirmation a second time finds no group. It gets an answer that says so and no
    // refresh.
    post().f(QStringLiteral("ConfirmRemoveGroup"), QStringLiteral("Remove Kitchen")).f(QStringLiteral("RemoveGroup"), QStringLiteral("Kitchen"));
    EXPECT_TRUE(page().contains(QStringLiteral("There is no group Kitchen to remove")));
    EXPECT_EQ(menus.refreshed, 2);

    // Without the service the save still stands; the failure is logged.
    ctx.services.menus = nullptr;
    // With no menu service the refresh cannot be done, but by then the group must have been
    // stored.
    save(QStringLiteral("00FF00"));
    EXPECT_EQ(group(QStringLiteral("Outside")), QStringLiteral("\"None\",\"LinSel\",\"R5\"0+000FF00"));
    EXPECT_TRUE(host->logged(QStringLiteral("RefreshMenus:")));
}

TEST_F(GroupsPageTest, RefusedValuesStoreNothing)
{
    // Each row adds one bad value to a form that is otherwise fit to save. Several would break the
    // stored format: "1,2" in Y1Min would put an extra field into the Scale list, and a colour
    // with a comma and a quoted code would read as a further sensor entry.
    const struct { const char *field; const char *value; const char *named; } cases[] = {
        {"Group", "x'\"><script>", "Group"},
        {"CGardenTemp", "FF0000,\"R9\"", "CGardenTemp"},
        {"Y1Min", "1,2", "Y1Min"},
        {"Aggregate", "Sum", "Aggregate"},
        {"GraphStyle", "Both", "GraphStyle"},
        {"AGardenTemp", "7", "AGardenTemp"},
        {"GroupPulldown", "Remove[x]", "GroupPulldown"},
    };
    for (const auto &c : cases) {
        post().f(QStringLiteral("Group"), QStringLiteral("Outside"))
            .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("x"))
            .f(QStringLiteral("Aggregate"), QStringLiteral("None"))
            .f(QStringLiteral("GraphStyle"), QStringLiteral("LinSel"))
            .f(QStringLiteral("SGardenTemp"), QStringLiteral("on"))
            .f(QString::fromLatin1(c.field), QString::fromUtf8(c.value));
        const QString html = page();
        // One bad field stops the whole post: the valid fields sent with it are not stored either.
        EXPECT_TRUE(saved().isEmpty()) << c.field << ": " << saved().join(' ').toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("the value of %1 is not allowed").arg(QLatin1String(c.named)))) << c.field;
        // The refused value may come back in the page, but not as live markup.
        EXPECT_FALSE(html.contains(QStringLiteral("<script>"))) << c.field;
    }
}

// Names with blanks and letters beyond ASCII: saved as typed, chosen from
// the list (which posts the name without its blanks) and removed from it.
TEST_F(GroupsPageTest, NamesWithBlanksAndAccentsAreSavedChosenAndRemoved)
{
    setGroup(QStringLiteral("Default"), QStringLiteral("\"None\",\"LinSel\",\"R7\"+1"));
    for (const QString &name : {QStringLiteral("Living room"), QStringLiteral("Küche")}) {
        SCOPED_TRACE(name.toStdString());
        // This is the value the list posts: "Living room" becomes "Livingroom", while "Küche" has
        // no blank and stays as it is.
        QString posted = name;
        posted.remove(QLatin1Char(' '));
        post().f(QStringLiteral("Group"), name)
            .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("Update ") + name)
            .f(QStringLiteral("Aggregate"), QStringLiteral("Avg"))
            .f(QStringLiteral("GraphStyle"), QStringLiteral("Table"))
            .f(QStringLiteral("SGardenTemp"), QStringLiteral("on"))
            .f(QStringLiteral("Y1Max"), QStringLiteral("30"));
        QString html = page();
        EXPECT_FALSE(html.contains(QStringLiteral("not allowed")));
        // The key keeps its blank. Without axis, E, D and colour fields the entry is just "R5"0+0.
        EXPECT_EQ(group(name), QStringLiteral("\"Avg\",\"Table\",\"R5\"0+0"));
        EXPECT_EQ(host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), name), QStringLiteral(",30,,"));
        // The option's value has no blanks but its text shows the full name, so the page has to
        // find the stored group again from the shortened form.
        EXPECT_TRUE(html.contains(QStringLiteral("<option value='%1'>%2").arg(posted, name)));

        // Chosen from the list: the stored group is shown.
        post().f(QStringLiteral("GroupPulldown"), posted);
        html = page();
        EXPECT_TRUE(saved().isEmpty());
        // The posted "Livingroom" has been matched to the stored "Living room": the button and the
        // boxes show the real group, not a new one under the shortened name.
        EXPECT_TRUE(html.contains(QStringLiteral("value = 'Update %1'").arg(name)));
        EXPECT_TRUE(html.contains(QStringLiteral("name='SGardenTemp' checked value='on'")));
        EXPECT_TRUE(html.contains(QStringLiteral("name='Y1Max' value='30'")));
        EXPECT_TRUE(html.contains(QStringLiteral("<option value='Remove%1'>Remove %2").arg(posted, name)));

        // Removed through its Remove choice and the question's button.
        post().f(QStringLiteral("GroupPulldown"), QStringLiteral("Remove") + posted);
        html = page();
        EXPECT_TRUE(saved().isEmpty());
        // From the question on, the hidden field carries the full name with its blanks, unlike the
        // option value that led here.
        EXPECT_TRUE(html.contains(QStringLiteral("name='RemoveGroup' value='%1'").arg(name)));
        post().f(QStringLiteral("ConfirmRemoveGroup"), QStringLiteral("Remove ") + name).f(QStringLiteral("RemoveGroup"), name);
        html = page();
        EXPECT_EQ(group(name), QString());
        EXPECT_TRUE(html.contains(QStringLiteral("value = 'Update Default'")));
        EXPECT_FALSE(html.contains(QStringLiteral("<option value='%1'>").arg(posted)));
    }
}

TEST_F(GroupsPageTest, ARefusedGroupNameSaysWhichNamesAreAllowed)
{
    // An equals sign parts key from value in a settings file, so a name holding one could not be
    // read back as the same key.
    post().f(QStringLiteral("Group"), QStringLiteral("a=b"))
        .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("x"))
        .f(QStringLiteral("Aggregate"), QStringLiteral("None"))
        .f(QStringLiteral("GraphStyle"), QStringLiteral("LinSel"));
    const QString html = page();
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral(
        "Nothing was saved: the value of Group is not allowed. A group name is 1 to 64 printable characters "
        "without =, [, ] or double quotes and does not begin with ;.")));
}

TEST(GroupNameTest, WhatTheSettingsStoreCanKeepAsAKey)
{
    // Exactly at the limit: 64 characters are accepted, and the table adds one more to see 65
    // refused.
    const QString long64(64, QLatin1Char('x'));
    // The names are tried without a page or a host. Blanks in front matter: " ;x" is refused just
    // like ";x", and a name of blanks only like an empty one. The flower takes two QChar units and
    // is accepted, while the first of those units alone is refused.
    const struct { QString name; bool valid; } cases[] = {
        {QStringLiteral("Living room"), true},
        {QStringLiteral("Küche"), true},
        {QStringLiteral("Dad's office"), true},
        {QStringLiteral("../x"), true},          // a key, never a path: file names are escaped
        {QStringLiteral("東京 1"), true},
        {QStringLiteral("Garden \U0001F33B"), true}, // beyond the first plane: one character
        {QStringLiteral("a;b"), true},
        {long64, true},
        {long64 + QLatin1Char('x'), false},
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("a=b"), false},
        {QStringLiteral("[x"), false},
        {QStringLiteral("x]"), false},
        {QStringLiteral(";x"), false},
        {QStringLiteral(" ;x"), false},          // the store drops the blank: a comment
        {QStringLiteral("a\"b"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("line\nbreak"), false},
        {QStringLiteral("line\u2028sep"), false},
        {QString(QChar(0xD83C)), false},         // half a character
    };
    for (const auto &c : cases)
        EXPECT_EQ(trends::ValidGroupName(c.name), c.valid) << c.name.toStdString();
}

// With the host's BASIC or ENHANCED security, a user below the full level
// gets neither the page nor any change: not a save, a removal or a sort.
TEST_F(GroupsPageTest, AUserBelowTheFullLevelChangesNothing)
{
    setGroup(QStringLiteral("Old"), QStringLiteral("\"None\",\"LinSel\",\"R5\"0+1"));
    // The mode is matched in any letter case, as "Enhanced" shows. Level 9 is still refused and
    // level 10 is let through. With mode None, or with CompatibilityMode 1, level 0 passes because
    // this page does not do the check.
    const struct { const char *mode; qint16 level; int compatibility; bool refused; } cases[] = {
        {"BASIC", 0, 0, true}, {"Enhanced", 9, 0, true}, {"BASIC", 10, 0, false},
        {"None", 0, 0, false}, {"BASIC", 0, 1, false}, // the include pages check for themselves
    };
    for (const auto &c : cases) {
        ctx.web.native.usesecurity = QString::fromLatin1(c.mode);
        ctx.web.native.gSecurityLevel = c.level;
        // A refused case sets this flag, and a request that arrives with it set gets an empty
        // page. Left standing it would make the allowed cases after it fail.
        ctx.web.native.gRefused = false;
        ctx.settings.CompatibilityMode = c.compatibility;
        response.redirected.clear();
        post().f(QStringLiteral("Group"), QStringLiteral("Outside"))
            .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("x"))
            .f(QStringLiteral("Aggregate"), QStringLiteral("None"))
            .f(QStringLiteral("GraphStyle"), QStringLiteral("LinSel"))
            .f(QStringLiteral("SGardenTemp"), QStringLiteral("on"))
            .f(QStringLiteral("sortName"), QStringLiteral("Sensor Name"));
        // The post holds both a save and a sort press, so an empty list of writes afterwards rules
        // out both.
        const QString html = page();
        const std::string what = std::string(c.mode) + " " + std::to_string(c.level);
        if (c.refused) {
            EXPECT_TRUE(html.isEmpty()) << what;
            EXPECT_TRUE(saved().isEmpty()) << what << ": " << saved().join(' ').toStdString();
            EXPECT_EQ(response.redirected, QStringLiteral("/unauthorized.asp")) << what;
            EXPECT_TRUE(ctx.web.native.gRefused) << what;
        } else {
            // The allowed cases must store something; this shows that the same post is a working
            // one and that the refusals above come from the level alone.
            EXPECT_FALSE(saved().isEmpty()) << what;
            EXPECT_TRUE(response.redirected.isEmpty()) << what;
        }
    }
    EXPECT_TRUE(host->logged(QStringLiteral("Anonymous Guest at 192.168.1.20 attempted to access")));
    // A request the header step refused already is not answered twice.
    ctx.web.native.usesecurity = QStringLiteral("None");
    // Security is off now, so only this flag can cause the refusal.
    ctx.web.native.gRefused = true;
    // Emptied so that a second redirect would be noticed.
    response.redirected.clear();
    EXPECT_TRUE(page().isEmpty());
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(response.redirected.isEmpty());
}

// A group stored with its own style shows it (not the trends page's
// default), and an Update left as shown keeps its definition.
TEST_F(GroupsPageTest, GroupShowsItsOwnStyleAndAnUntouchedUpdateKeepsIt)
{
    // The style, the aggregate and the entry all differ from what an empty form would give, so a
    // value taken from somewhere else shows up at once.
    setGroup(QStringLiteral("Default"), QStringLiteral("\"Max\",\"LinTab\",\"R5\"1+1FF0000"));
    const QString html = page();
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='LinTab'>LinTab"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='Max'>Max")));
    post()
        .f(QStringLiteral("SelectOrUpdate"), QStringLiteral("Update Default"))
        .f(QStringLiteral("Aggregate"), QStringLiteral("Max"))
        .f(QStringLiteral("GraphStyle"), QStringLiteral("LinTab"))
        .f(QStringLiteral("SGardenTemp"), QStringLiteral("on"))
        .f(QStringLiteral("AGardenTemp"), QStringLiteral("1"))
        .f(QStringLiteral("DGardenTemp"), QStringLiteral("on"))
        .f(QStringLiteral("CGardenTemp"), QStringLiteral("FF0000"));
    page();
    // The posted fields rebuild the stored text: axis 1, no E field for the plus sign, a D field
    // for the 1, then the colour.
    EXPECT_EQ(group(QStringLiteral("Default")), QStringLiteral("\"Max\",\"LinTab\",\"R5\"1+1FF0000"));
}

// A group chosen in the pull-down shows its own aggregate, style, entries
// and limits (not the previous group's, which the form posts), and an
// Update left as shown keeps its stored text byte for byte, in its order.
TEST_F(GroupsPageTest, TheChosenGroupShowsItsOwnValuesAndAnUntouchedUpdateKeepsItsText)
{
    // This text holds what a plain rewrite would change: "R7"-1 has no axis digit, "r12" is in
    // lower case with a bar before its axis, and X9 is not among the logged sensors. Written anew
    // from the form, "R7"-1 would turn into "R7"0-1.
    const QString attic = QStringLiteral("\"Max\",\"Line\",\"R7\"-1,\"r12\"|0+0ABCDEF,\"R5\"+1,\"X9\"1+1");
    setGroup(QStringLiteral("Default"), QStringLiteral("\"None\",\"LinTab\",\"R5\"2+1FF0000"));
    setGroup(QStringLiteral("Attic"), attic);
    host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), QStringLiteral("Attic"), QStringLiteral("1, 2,,"));
    // The form comes from the page of Default, so the post that chooses Attic also carries LinTab,
    // axis 2 and FF0000. None of these may show up in Attic.
    Form form = formOf(page());
    form[QStringLiteral("grouppulldown")] = QStringLiteral("Attic");
    const QString shown = send(form);
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(shown.contains(QStringLiteral("<option selected value='Max'>Max"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("<option selected value='Line'>Line")));
    EXPECT_TRUE(shown.contains(QStringLiteral("name='CBasementAir' value = 'ABCDEF'")));
    // FF0000 is the colour of Default; finding it here would mean that posted values won over the
    // stored ones.
    EXPECT_FALSE(shown.contains(QStringLiteral("value = 'FF0000'")));

    // Taken from the page that shows Attic, with its hidden fields. The form of the first page
    // would still describe Default.
    form = formOf(shown);
    form[QStringLiteral("selectorupdate")] = QStringLiteral("Update Attic");
    const QString answered = send(form);
    EXPECT_EQ(answerOf(answered), QStringLiteral("Group Attic saved")) << answered.toStdString();
    EXPECT_EQ(group(QStringLiteral("Attic")), attic);
    // The blank after the comma survives as well: untouched limits are not written in a new
    // format.
    EXPECT_EQ(host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), QStringLiteral("Attic")), QStringLiteral("1, 2,,"));
    EXPECT_EQ(group(QStringLiteral("Default")), QStringLiteral("\"None\",\"LinTab\",\"R5\"2+1FF0000"));

    // One entry changed: only its text changes, in its place.
    form = formOf(answered);
    // Unticks Draw for R5. In the text only the 1 after the plus sign becomes 0: "R5"+1 turns into
    // "R5"+0 and gains no axis digit.
    form.remove(QStringLiteral("dgardentemp"));
    form[QStringLiteral("selectorupdate")] = QStringLiteral("Update Attic");
    send(form);
    EXPECT_EQ(group(QStringLiteral("Attic")), QStringLiteral("\"Max\",\"Line\",\"R7\"-1,\"r12\"|0+0ABCDEF,\"R5\"+0,\"X9\"1+1"));
}

// A group that has no limits stored keeps having none through an untouched
// Update; limits typed in are stored.
TEST_F(GroupsPageTest, AnUntouchedUpdateWritesNoEmptyLimits)
{
    // No entry in Scale is set for this group, in contrast to the test before.
    setGroup(QStringLiteral("Attic"), QStringLiteral("\"Max\",\"Line\",\"R7\"-1"));
    Form form = formOf(page());
    form[QStringLiteral("grouppulldown")] = QStringLiteral("Attic");
    form = formOf(send(form));
    form[QStringLiteral("selectorupdate")] = QStringLiteral("Update Attic");
    const QString answered = send(form);
    EXPECT_EQ(answerOf(answered), QStringLiteral("Group Attic saved")) << answered.toStdString();
    // Looks for any write to the Scale section, since four empty limits would otherwise be stored
    // as ",,,".
    EXPECT_TRUE(saved().filter(QStringLiteral("|Scale|")).isEmpty()) << saved().join(u'\n').toStdString();

    form = formOf(answered);
    // One limit typed in is enough to create the entry. Y1Max is the second of the four fields,
    // hence ",30,,".
    form[QStringLiteral("y1max")] = QStringLiteral("30");
    form[QStringLiteral("selectorupdate")] = QStringLiteral("Update Attic");
    send(form);
    EXPECT_EQ(host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), QStringLiteral("Attic")), QStringLiteral(",30,,"));
}

// Two users open one group; each changes something and saves: both changes
// stay. A value the second form left as it showed it (or typed back as it
// was) while the first save changed it is kept and named in the answer.
TEST_F(GroupsPageTest, TwoUsersOnOneGroupKeepBothChanges)
{
    setGroup(QStringLiteral("Attic"), QStringLiteral("\"Max\",\"Line\",\"R7\"-1,\"R5\"+1FF0000"));
    post().f(QStringLiteral("GroupPulldown"), QStringLiteral("Attic"));
    // Both users start from this one page, so both forms hold the same picture of what was stored
    // when they were opened.
    const Form shown = formOf(page());
    Form a = shown, b = shown;
    // The second user changes the colour, a limit and the aggregate, and saves first.
    b[QStringLiteral("cgardentemp")] = QStringLiteral("00FF00");
    b[QStringLiteral("y1max")] = QStringLiteral("30");
    b[QStringLiteral("aggregate")] = QStringLiteral("Avg");
    b[QStringLiteral("selectorupdate")] = QStringLiteral("Update Attic");
    EXPECT_EQ(answerOf(send(b)), QStringLiteral("Group Attic saved"));
    // The first user's one real change: Draw off for R7, which turns "R7"-1 into "R7"-0.
    a.remove(QStringLiteral("dattichumidity"));
    // This equals what the form showed, so it cannot be told from an untouched field, and the
    // colour saved in between wins.
    a[QStringLiteral("cgardentemp")] = QStringLiteral("FF0000"); // typed back on purpose
    a[QStringLiteral("selectorupdate")] = QStringLiteral("Update Attic");
    const QString answer = answerOf(send(a));
    // Avg and 00FF00 come from the first save and the 0 of R7 from the second. "R5"+100FF00 reads
    // as plus, drawn, colour 00FF00.
    EXPECT_EQ(group(QStringLiteral("Attic")), QStringLiteral("\"Avg\",\"Line\",\"R7\"-0,\"R5\"+100FF00"));
    EXPECT_EQ(host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Scale"), QStringLiteral("Attic")), QStringLiteral(",30,,"));
    // The group is saved, and the values that were kept against this form are named after that
    // sentence.
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Group Attic saved. "))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("Garden Temp RGB: kept 00FF00, saved meanwhile from another page")))
        << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("Agg: kept Avg, saved meanwhile from another page")));
    EXPECT_TRUE(answer.contains(QStringLiteral("Left Axis Max: kept 30, saved meanwhile from another page")));
}

} // namespace

namespace {

// A group another browser removed while this form showed it: an Update,
// changed or not, is refused with words saying so, stores nothing (the
// group stays removed and out of the menus) and shows the form as typed.
// Saving it again under a name, by a second press, makes it anew.
TEST_F(GroupsPageTest, AGroupRemovedMeanwhileStaysRemoved)
{
    // Runs once with a changed field and once without, as an untouched Update must not bring the
    // group back either.
    const struct
    {
        const char *name;
        const char *colour; // typed by the first user, "" for none
    } cases[] = {{"a colour typed", "00FF00"}, {"untouched", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setGroup(QStringLiteral("Cellar"), QStringLiteral("\"Max\",\"Line\",\"R7\"-1,\"R5\"+1FF0000"));
        post().f(QStringLiteral("GroupPulldown"), QStringLiteral("Cellar"));
        const Form shown = formOf(page());
        // The form notes in shownstored that the group was stored when it was shown. With that
        // note a later Update can tell a group removed since then from a new name.
        ASSERT_EQ(shown.value(QStringLiteral("shownstored")), QStringLiteral("1"));
        // Plays the other browser: the group goes while the form in shown stays as it was.
        post().f(QStringLiteral("ConfirmRemoveGroup"), QStringLiteral("Remove Cellar"))
            .f(QStringLiteral("RemoveGroup"), QStringLiteral("Cellar"));
        EXPECT_EQ(answerOf(page()), QStringLiteral("Group Cellar removed"));
        Form a = shown;
        if (*c.colour)
            a[QStringLiteral("cgardentemp")] = QLatin1String(c.colour);
        a[QStringLiteral("selectorupdate")] = QStringLiteral("Update Cellar");
        // Read after the removal, which refreshes the menus itself, so that any further refresh
        // must come from the refused Update.
        const int refreshed = menus.refreshed;
        const QString html = send(a);
        EXPECT_TRUE(saved().isEmpty()) << saved().join(' ').toStdString();
        EXPECT_EQ(group(QStringLiteral("Cellar")), QString());
        EXPECT_EQ(menus.refreshed, refreshed);
        EXPECT_TRUE(html.contains(QStringLiteral("Nothing was saved: the group Cellar was removed meanwhile from another "
                                                 "page. To keep it, save it under a name again.")))
            << html.toStdString();
        EXPECT_EQ(answerOf(html), QString());
        const Form back = formOf(html);
        // The refusal must not cost the user any input: the typed colour comes back, or the colour
        // shown before if none was typed.
        EXPECT_EQ(back.value(QStringLiteral("cgardentemp")), *c.colour ? QLatin1String(c.colour) : QStringLiteral("FF0000"));
        EXPECT_EQ(back.value(QStringLiteral("sgardentemp")), QStringLiteral("on"));
        EXPECT_EQ(back.value(QStringLiteral("aggregate")), QStringLiteral("Max"));
        // The form sent back no longer has the note. That is what lets the next press count as
        // saving a new group instead of being refused again.
        EXPECT_EQ(back.value(QStringLiteral("shownstored")), QString());
        // The second press saves it again, as the form shows it.
        Form again = back;
        again[QStringLiteral("selectorupdate")] = QStringLiteral("Update Cellar");
        EXPECT_EQ(answerOf(send(again)), QStringLiteral("Group Cellar saved"));
        // The old text is gone, so the entry is written from the form with its axis digit: the
        // former "R5"+1 is now "R5"0+1, followed by the colour.
        EXPECT_TRUE(group(QStringLiteral("Cellar")).contains(QStringLiteral("\"R5\"0+1")
                                                               + QLatin1String(*c.colour ? c.colour : "FF0000")))
            << group(QStringLiteral("Cellar")).toStdString();
        // Removes the group through the page again, so that the next case does not find the one
        // saved here.
        post().f(QStringLiteral("ConfirmRemoveGroup"), QStringLiteral("Remove Cellar"))
            .f(QStringLiteral("RemoveGroup"), QStringLiteral("Cellar"));
        page();
    }
}

} // namespace
