// The groups page in headless Chromium against the running program on the
// demo root: a group is made by ticking sensors and pressing Update, chosen,
// sorted, opened on the trends page and removed; hostile names and colours
// are refused and shown as text; a user the host's security holds below
// the full level changes nothing.
#include "pagebrowser.h"

#include <QDir>

using namespace pagetest;

namespace {

const QString kGroupsPage = QStringLiteral("/Temperature.asp?Page=group");
// The demo's thermometers R1 and R2, as the page names their fields
// (location and name without blanks).
const QString kR1 = QStringLiteral("Temperature3F0008012E5DA310");
const QString kR2 = QStringLiteral("Temperature3A0000054A913C28");
const QString kIni = QStringLiteral("Vorlanta.ini");

class GroupsBrowserTest : public PageBrowserTest
{
protected:
    void openGroups()
    {
        ASSERT_TRUE(m_browser.navigate(m_service.url(kGroupsPage))) << m_browser.error().toStdString();
        ASSERT_TRUE(waitForPage("document.forms.TemperatureForm")) << m_browser.dom().toStdString();
    }
    // Every entry out of the group but R1 and R2, with the example's
    // settings: R1 on the left axis, drawn, zeros kept, red; R2 on the
    // chart's choice of axis, zeros excluded, not drawn, no colour.
    void fillTheExample(const QString &group)
    {
        const QJsonArray boxes = js("[...document.querySelectorAll(\"input[type=checkbox][name^='S']\")].map(e => e.name)").toArray();
        ASSERT_GE(boxes.size(), 4);
        QList<std::pair<QString, QString>> fields;
        for (const QJsonValue &box : boxes)
            fields.append({box.toString(), QString()});
        fields.append({{"Group", group}, {"Aggregate", "None"}, {"GraphStyle", "LinSel"},
                       {"S" + kR1, "on"}, {"A" + kR1, "1"}, {"E" + kR1, ""}, {"D" + kR1, "on"}, {"C" + kR1, "FF0000"},
                       {"S" + kR2, "on"}, {"A" + kR2, "0"}, {"E" + kR2, "on"}, {"D" + kR2, ""}, {"C" + kR2, ""},
                       {"Y1Min", "10"}, {"Y1Max", "90"}, {"Y2Min", ""}, {"Y2Max", ""}});
        fill(fields);
    }
    // The rows' texts of one column (0 = Show ... 6 = Sensor Name).
    QStringList column(int index)
    {
        const QJsonArray cells = js(QStringLiteral("[...document.querySelectorAll('tr')].filter(r => "
                                                   "r.querySelector(\"input[type=checkbox][name^='S']\"))"
                                                   ".map(r => r.cells[%1].innerText.trim())")
                                        .arg(index))
                                     .toArray();
        QStringList out;
        for (const QJsonValue &c : cells)
            out << c.toString();
        return out;
    }
    QStringList groupChoices()
    {
        QStringList out;
        for (const QJsonValue &v : js("[...document.querySelectorAll('select[name=GroupPulldown] option')].map(o => o.value)").toArray())
            out << v.toString();
        return out;
    }
    bool checked(const QString &name) { return js("document.getElementsByName(" + jsText(name) + ")[0].checked").toBool(); }
    QString value(const QString &name) { return text("document.getElementsByName(" + jsText(name) + ")[0].value"); }
    QString radio(const QString &name)
    {
        return text("[...document.getElementsByName(" + jsText(name) + ")].find(r => r.checked)?.value ?? ''");
    }
    // The answer line of the page ("Group Garden saved"); "" when there is none.
    QString answer() { return text("document.querySelector('p.answer')?.innerText ?? ''"); }
    // The groups the trends page offers.
    QStringList trendsGroups()
    {
        EXPECT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp?Page=trend"))));
        EXPECT_TRUE(waitForPage("document.querySelector('select[name=Group]')")) << m_browser.dom().toStdString();
        QStringList out;
        for (const QJsonValue &v : js("[...document.querySelectorAll('select[name=Group] option')].map(o => o.value)").toArray())
            out << v.toString();
        return out;
    }
    // Chooses "Remove <group>": the page asks and changes nothing until its
    // own button is pressed.
    void removeGroup(const QString &bare, const QString &name)
    {
        chooseAndWait("GroupPulldown", "Remove" + bare);
        EXPECT_EQ(value("Group"), name);
        EXPECT_TRUE(text("document.querySelector('p.confirm')?.innerText ?? ''").contains("Remove the group " + name + "?"));
        EXPECT_FALSE(iniValue(kIni, "Group", name).isEmpty()) << "removed before the question was answered";
        m_browser.screenshot("groups-remove-question");
        clickAndWait("input[name=ConfirmRemoveGroup]");
        EXPECT_EQ(answer(), "Group " + name + " removed");
    }
    // Refusal line of the page; "" when there is none.
    QString refusal() { return text("[...document.querySelectorAll('font[color=red]')].map(f => f.innerText).join('|')"); }
    QStringList groupsAndScales() { return iniSection(kIni, "Group") + iniSection(kIni, "Scale"); }
    // Where a group is offered: the host's bar ("/stat", "/events"), the
    // host's index, the page link bar of the groups and trends pages, the
    // groups page's list and the trends page's list.
    QStringList offeredIn(const QString &name)
    {
        QStringList places;
        const QString item = jsText("Trend-" + name);
        for (const QString &path : {QStringLiteral("/stat"), QStringLiteral("/events"), QStringLiteral("/")}) {
            EXPECT_TRUE(m_browser.navigate(m_service.url(path))) << path.toStdString();
            EXPECT_TRUE(waitForPage("document.querySelector('nav.hostbar')")) << path.toStdString();
            if (js("[...document.querySelectorAll('nav.hostbar input[name=item]')].some(i => i.value == " + item + ")").toBool())
                places << "host bar " + path;
            if (path == u"/" && js("[...document.querySelectorAll('.menu input[name=item]')].some(i => i.value == " + item + ")").toBool())
                places << "index";
        }
        const QString link = jsText("/Temperature.asp?Link=" + name + " ");
        const QString inLinkBar = "[...document.querySelectorAll('a')].some(a => a.getAttribute('href') == " + link + ")";
        openGroups();
        if (js(inLinkBar).toBool())
            places << "link bar of the groups page";
        QString bare = name;
        bare.remove(QLatin1Char(' '));
        if (groupChoices().contains(bare))
            places << "groups list";
        if (trendsGroups().contains(bare))
            places << "trends list";
        if (js(inLinkBar).toBool())
            places << "link bar of the trends page";
        return places;
    }
    // Chooses the group's menu item as a page shown before would: the HTTP
    // status, 0 for the redirect of an item that is there.
    int chooseMenuItem(const QString &name)
    {
        return js("fetch('/selectmenu', {method: 'POST', redirect: 'manual', body: new URLSearchParams({plugin: "
                  "'Vorlanta', item: " + jsText("Trend-" + name) + "})}).then(r => r.status)")
            .toInt();
    }
};

// The index lists the menu in its body, so its own bar leaves the items out.
const QStringList kEverywhere{"host bar /stat", "host bar /events", "index",
                              "link bar of the groups page", "groups list", "trends list",
                              "link bar of the trends page"};

// "R5" -> "R05", "S44" -> "S44": the order of the DC button.
QString deviceSortKey(const QString &code)
{
    return code.left(1) + (QStringLiteral("0") + code.mid(1)).right(2);
}

TEST_F(GroupsBrowserTest, AGroupIsSavedChosenSortedShownAsGraphsAndRemoved)
{
    startBoth();
    openGroups();
    // The plain visit: the Default group of the demo, R1 to R4 shown.
    EXPECT_EQ(value("Group"), QStringLiteral("Default"));
    EXPECT_EQ(value("SelectOrUpdate"), QStringLiteral("Update Default"));
    EXPECT_TRUE(checked("S" + kR1));
    EXPECT_TRUE(checked("D" + kR1));
    EXPECT_FALSE(checked("D" + QStringLiteral("TemperatureC60000013BC05426"))); // "R4"+0
    EXPECT_FALSE(groupChoices().contains("RemoveDefault"));
    m_browser.screenshot("groups-default");

    // A new group of two sensors, then Update.
    fillTheExample("Garden");
    EXPECT_EQ(value("SelectOrUpdate"), QStringLiteral("Update Garden")); // the page's own script
    m_browser.screenshot("groups-garden-filled");
    clickAndWait("input[name=SelectOrUpdate]");
    EXPECT_EQ(iniValue(kIni, "Group", "Garden"), QStringLiteral("\"None\",\"LinSel\",\"R1\"1+1FF0000,\"R2\"0-0"));
    EXPECT_EQ(iniValue(kIni, "Scale", "Garden"), QStringLiteral("10,90,,"));
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(answer(), QStringLiteral("Group Garden saved"));
    // The page shows the group as saved.
    EXPECT_EQ(value("Group"), QStringLiteral("Garden"));
    EXPECT_TRUE(checked("S" + kR1));
    EXPECT_TRUE(checked("D" + kR1));
    EXPECT_FALSE(checked("E" + kR1));
    EXPECT_EQ(radio("A" + kR1), QStringLiteral("1"));
    EXPECT_EQ(value("C" + kR1), QStringLiteral("FF0000"));
    EXPECT_TRUE(checked("E" + kR2));
    EXPECT_FALSE(checked("D" + kR2));
    EXPECT_EQ(radio("A" + kR2), QStringLiteral("0"));
    EXPECT_EQ(value("Y1Min"), QStringLiteral("10"));
    EXPECT_EQ(value("Y1Max"), QStringLiteral("90"));
    EXPECT_TRUE(groupChoices().contains("Garden"));
    EXPECT_TRUE(groupChoices().contains("RemoveGarden"));
    m_browser.screenshot("groups-garden-saved");

    // The selector chooses another group.
    chooseAndWait("GroupPulldown", "Default");
    EXPECT_EQ(value("Group"), QStringLiteral("Default"));
    EXPECT_TRUE(checked("S" + QStringLiteral("TemperatureC60000013BC05426")));
    EXPECT_FALSE(checked("E" + kR2));

    // Sort buttons: Name, pressed on the stored "Name", turns it round;
    // DC sorts by the device sort key, pressed twice still ascending.
    clickAndWait("input[name=sortName]");
    EXPECT_EQ(iniValue(kIni, "Temperature", "sortOrder"), QStringLiteral("Name desc"));
    QStringList names = column(6);
    ASSERT_GE(names.size(), 4);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) > 0; });
    EXPECT_EQ(names, sorted);
    for (int press = 0; press < 2; ++press) {
        clickAndWait("input[name=sortDC]");
        EXPECT_EQ(iniValue(kIni, "Temperature", "sortOrder"), QStringLiteral("DeviceSort")) << press;
        const QStringList codes = column(5);
        QStringList byKey = codes;
        std::stable_sort(byKey.begin(), byKey.end(),
                         [](const QString &a, const QString &b) { return deviceSortKey(a) < deviceSortKey(b); });
        EXPECT_EQ(codes, byKey) << press;
        EXPECT_EQ(codes.first(), QStringLiteral("R1")) << codes.join(' ').toStdString();
    }
    clickAndWait("input[name=sortName]");
    EXPECT_EQ(iniValue(kIni, "Temperature", "sortOrder"), QStringLiteral("Name"));
    m_browser.screenshot("groups-sorted");
    // No press saved a group.
    EXPECT_EQ(iniValue(kIni, "Group", "Garden"), QStringLiteral("\"None\",\"LinSel\",\"R1\"1+1FF0000,\"R2\"0-0"));

    // To Graphs: the trends page on the group shown.
    chooseAndWait("GroupPulldown", "Garden");
    EXPECT_EQ(value("Group"), QStringLiteral("Garden"));
    clickAndWait("input[name=Temperature]");
    EXPECT_TRUE(text("document.title").contains("Trends")) << m_browser.dom().toStdString();
    EXPECT_EQ(text("document.querySelector('select[name=Group]')?.value ?? ''"), QStringLiteral("Garden"));
    m_browser.screenshot("groups-to-graphs");

    // Remove: asked first ("Keep" keeps it), then the group leaves
    // [Group] and no list offers it.
    openGroups();
    chooseAndWait("GroupPulldown", "Garden");
    ASSERT_EQ(value("Group"), QStringLiteral("Garden"));
    ASSERT_TRUE(groupChoices().contains("RemoveGarden")) << groupChoices().join('|').toStdString();
    chooseAndWait("GroupPulldown", "RemoveGarden");
    clickAndWait("input[name=KeepGroup]");
    EXPECT_EQ(value("Group"), QStringLiteral("Garden"));
    EXPECT_EQ(iniValue(kIni, "Group", "Garden"), QStringLiteral("\"None\",\"LinSel\",\"R1\"1+1FF0000,\"R2\"0-0"));
    removeGroup("Garden", "Garden");
    EXPECT_EQ(value("Group"), QStringLiteral("Default"));
    EXPECT_FALSE(iniSection(kIni, "Group").join('\n').contains("Garden")) << iniSection(kIni, "Group").join('\n').toStdString();
    EXPECT_FALSE(groupChoices().contains("Garden"));
    EXPECT_FALSE(groupChoices().contains("RemoveGarden"));
    EXPECT_FALSE(trendsGroups().contains("Garden"));
    EXPECT_FALSE(hostLog().contains("Groups page: refused")) << hostLog().toStdString();
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

// A group of the settings at the start and one saved on the page are
// offered in every place at once; removed, neither is offered anywhere,
// without a restart, and a menu button still on an older page is refused.
TEST_F(GroupsBrowserTest, ARemovedGroupIsOfferedNowhereAtOnce)
{
    startBoth([](const QString &root) {
        const QString path = root + "/Config/" + kIni;
        QString ini = QString::fromUtf8(browsertest::readBytes(path));
        ASSERT_TRUE(ini.contains("[Group]\n"));
        ini.replace("[Group]\n", "[Group]\nCellar=\"None\",\"LinSel\",\"R1\"+1\n");
        browsertest::writeText(path, ini);
    });
    ASSERT_EQ(offeredIn("Cellar"), kEverywhere);
    EXPECT_EQ(offeredIn("Garden"), QStringList());

    openGroups();
    fillTheExample("Garden");
    clickAndWait("input[name=SelectOrUpdate]");
    ASSERT_EQ(answer(), QStringLiteral("Group Garden saved"));
    EXPECT_EQ(offeredIn("Garden"), kEverywhere);
    m_browser.screenshot("groups-new-in-menu");

    openGroups();
    chooseAndWait("GroupPulldown", "Cellar");
    removeGroup("Cellar", "Cellar");
    EXPECT_EQ(offeredIn("Cellar"), QStringList());
    EXPECT_EQ(offeredIn("Garden"), kEverywhere);
    EXPECT_EQ(chooseMenuItem("Cellar"), 404);
    EXPECT_EQ(chooseMenuItem("Garden"), 0);
    m_browser.screenshot("groups-removed-from-menu");

    openGroups();
    chooseAndWait("GroupPulldown", "Garden");
    removeGroup("Garden", "Garden");
    EXPECT_EQ(offeredIn("Garden"), QStringList());
    EXPECT_EQ(offeredIn("Default"), kEverywhere);
    EXPECT_FALSE(hostLog().contains("RefreshMenus")) << hostLog().toStdString();
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

// The pull-down to a second group shows that group's own aggregate, style,
// colours and sensors (not the first group's, which the form posts), and
// an Update left as shown keeps each group's entry byte for byte. Two users
// on one group keep both changes, and a value the stale form typed back as
// it showed it is kept from the other save and named in the answer.
TEST_F(GroupsBrowserTest, EachGroupShowsItsOwnValuesAndTwoUsersKeepBothChanges)
{
    const QString attic = QStringLiteral("\"Max\",\"Line\",\"R2\"2-0ABCDEF,\"R1\"+1");
    startBoth([&](const QString &root) {
        const QString path = root + "/Config/" + kIni;
        QString ini = QString::fromUtf8(browsertest::readBytes(path));
        ASSERT_TRUE(ini.contains("[Group]\n"));
        ini.replace("[Group]\n", "[Group]\nAttic=" + attic + "\n");
        browsertest::writeText(path, ini);
    });
    const QString defaultGroup = iniValue(kIni, "Group", "Default");
    ASSERT_EQ(defaultGroup, QStringLiteral("\"None\",\"LinTab\",\"R1\"+1,\"R2\"+1,\"R3\"+1,\"R4\"+0"));
    openGroups();
    EXPECT_EQ(value("Aggregate"), QStringLiteral("None"));
    EXPECT_EQ(value("GraphStyle"), QStringLiteral("LinTab"));
    chooseAndWait("GroupPulldown", "Attic");
    EXPECT_EQ(value("Group"), QStringLiteral("Attic"));
    EXPECT_EQ(value("Aggregate"), QStringLiteral("Max"));
    EXPECT_EQ(value("GraphStyle"), QStringLiteral("Line"));
    EXPECT_EQ(value("C" + kR2), QStringLiteral("ABCDEF"));
    EXPECT_EQ(radio("A" + kR2), QStringLiteral("2"));
    EXPECT_TRUE(checked("E" + kR2));
    EXPECT_FALSE(checked("D" + kR2));
    EXPECT_TRUE(checked("D" + kR1));
    EXPECT_FALSE(checked("S" + QStringLiteral("TemperatureC60000013BC05426")));
    m_browser.screenshot("groups-second-group-chosen");
    clickAndWait("input[name=SelectOrUpdate]");
    EXPECT_EQ(answer(), QStringLiteral("Group Attic saved"));
    EXPECT_EQ(iniValue(kIni, "Group", "Attic"), attic);
    chooseAndWait("GroupPulldown", "Default");
    clickAndWait("input[name=SelectOrUpdate]");
    EXPECT_EQ(answer(), QStringLiteral("Group Default saved"));
    EXPECT_EQ(iniValue(kIni, "Group", "Default"), defaultGroup);

    // A opens Attic; B opens it too, changes R1's colour and saves.
    chooseAndWait("GroupPulldown", "Attic");
    const QString bAnswer = js(QStringLiteral(R"JS((async () => {
  const open = new URLSearchParams({page: 'group', GroupPulldown: 'Attic'});
  const page = await (await fetch('/Temperature.asp?Page=group', {method: 'POST', body: open})).text();
  const d = new DOMParser().parseFromString(page, 'text/html');
  const f = new FormData(d.forms.TemperatureForm);
  f.set('C' + %1, '00FF00');
  f.set('SelectOrUpdate', 'Update Attic');
  const answer = await (await fetch('/Temperature.asp?Page=group', {method: 'POST', body: new URLSearchParams(f)})).text();
  return new DOMParser().parseFromString(answer, 'text/html').querySelector('p.answer')?.innerText ?? ''; })())JS")
                                    .arg(jsText(kR1)))
                                .toString();
    EXPECT_EQ(bAnswer, QStringLiteral("Group Attic saved"));
    EXPECT_EQ(iniValue(kIni, "Group", "Attic"), QStringLiteral("\"Max\",\"Line\",\"R2\"2-0ABCDEF,\"R1\"+100FF00"));
    // A ticks R2's Draw, types R1's colour as its form shows it, and saves.
    fill({{"D" + kR2, "on"}, {"C" + kR1, ""}});
    clickAndWait("input[name=SelectOrUpdate]");
    EXPECT_EQ(iniValue(kIni, "Group", "Attic"), QStringLiteral("\"Max\",\"Line\",\"R2\"2-1ABCDEF,\"R1\"+100FF00"));
    EXPECT_TRUE(answer().startsWith(QStringLiteral("Group Attic saved. "))) << answer().toStdString();
    EXPECT_TRUE(answer().endsWith(QStringLiteral(" RGB: kept 00FF00, saved meanwhile from another page"))) << answer().toStdString();
    EXPECT_EQ(value("C" + kR1), QStringLiteral("00FF00"));
    EXPECT_TRUE(checked("D" + kR2));
    m_browser.screenshot("groups-two-users");
    EXPECT_EQ(iniValue(kIni, "Group", "Default"), defaultGroup);
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

// Names with a blank and a letter beyond ASCII: saved as typed, chosen
// from the list (whose values have no blanks), drawn on the trends page and
// removed.
TEST_F(GroupsBrowserTest, NamesWithBlanksAndAccentsAreSavedChosenDrawnAndRemoved)
{
    startBoth();
    for (const QString &name : {QStringLiteral("Living room"), QStringLiteral("Küche")}) {
        const std::string what = name.toStdString();
        QString bare = name;
        bare.remove(QLatin1Char(' '));
        openGroups();
        fillTheExample(name);
        clickAndWait("input[name=SelectOrUpdate]");
        EXPECT_EQ(refusal(), QString()) << what;
        EXPECT_EQ(iniValue(kIni, "Group", name), QStringLiteral("\"None\",\"LinSel\",\"R1\"1+1FF0000,\"R2\"0-0"))
            << what;
        EXPECT_EQ(iniValue(kIni, "Scale", name), QStringLiteral("10,90,,")) << what;

        chooseAndWait("GroupPulldown", "Default");
        chooseAndWait("GroupPulldown", bare);
        EXPECT_EQ(value("Group"), name) << what;
        EXPECT_EQ(value("SelectOrUpdate"), "Update " + name) << what;
        EXPECT_TRUE(checked("D" + kR1)) << what;

        // The trends page shows it and keeps it chosen through Draw.
        clickAndWait("input[name=Temperature]");
        EXPECT_EQ(text("document.querySelector('select[name=Group]')?.value ?? ''"), bare) << what;
        clickAndWait("input[name=SelectOrUpdate]");
        EXPECT_EQ(text("document.querySelector('select[name=Group]')?.value ?? ''"), bare) << what;
        EXPECT_EQ(iniValue(kIni, "Temperature", "SelectedGroup"), name) << what;
        m_browser.screenshot(QStringLiteral("groups-named-") + bare.toUtf8().toHex());

        openGroups();
        chooseAndWait("GroupPulldown", bare);
        ASSERT_TRUE(groupChoices().contains("Remove" + bare)) << groupChoices().join('|').toStdString();
        removeGroup(bare, name);
        EXPECT_EQ(iniValue(kIni, "Group", name), QString()) << what;
        EXPECT_FALSE(groupChoices().contains(bare)) << what;
    }
    EXPECT_FALSE(hostLog().contains("Groups page: refused")) << hostLog().toStdString();
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

TEST_F(GroupsBrowserTest, HostileNamesAndColoursAreRefusedAndShownAsText)
{
    startBoth();
    const QStringList before = groupsAndScales();
    const struct { QString group, colour, field; const char *shot; } cases[] = {
        {QStringLiteral("x'\"><script>window.injected = 1</script>"), QStringLiteral("FF0000"), QStringLiteral("Group"),
         "groups-refused-script-name"},
        {QStringLiteral("Garden"), QStringLiteral("FF0000,\"R9\""), "C" + kR1, "groups-refused-colour"},
        {QStringLiteral("[Garden]"), QStringLiteral(""), QStringLiteral("Group"), "groups-refused-bracket-name"},
    };
    const QString nameRule = QStringLiteral(" A group name is 1 to 64 printable characters without =, [, ] or double "
                                            "quotes and does not begin with ;.");
    for (const auto &c : cases) {
        openGroups();
        fillTheExample(c.group);
        fill({{"C" + kR1, c.colour}});
        clickAndWait("input[name=SelectOrUpdate]");
        const std::string what = c.field.toStdString() + " " + c.group.toStdString();
        EXPECT_EQ(refusal(), QStringLiteral("Nothing was saved: the value of %1 is not allowed.").arg(c.field)
                                 + (c.field == u"Group" ? nameRule : QString()))
            << what;
        // Shown as typed, as text: no element and no script of the post.
        EXPECT_EQ(value("Group"), c.group) << what;
        EXPECT_EQ(value("SelectOrUpdate"), "Update " + c.group) << what;
        EXPECT_TRUE(js("typeof window.injected === 'undefined'").toBool()) << what;
        // The page's own script; the header's clock lives in the logo bar.
        EXPECT_EQ(js("[...document.querySelectorAll('script')].filter(s => !s.closest('tr.logobar')).length").toInt(), 1)
            << what << m_browser.dom().toStdString();
        EXPECT_EQ(groupsAndScales(), before) << what;
        m_browser.screenshot(QString::fromLatin1(c.shot));
    }
    EXPECT_TRUE(hostLog().contains("Groups page: refused the posted Group"));
    EXPECT_TRUE(hostLog().contains("Groups page: refused the posted C" + kR1));
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

// With the host's BASIC security and users who sign in: "alice" has the
// full level, "guest" level 0. A post of the guest, from the very form
// alice was shown, is refused and stores nothing; alice's same post is
// stored.
TEST_F(GroupsBrowserTest, APostOfAUserTheSecurityRefusesStoresNothing)
{
    startBoth([this](const QString &root) {
        writeFile(root + "/Config/web_settings.ini", "[Settings]\nusesecurity=BASIC\n");
    });
    addUser("alice", "alice's long password");
    addUser("guest", "guest's long password");
    signInAs("alice", "alice's long password");
    openGroups();
    fillTheExample("Garden");
    const QStringList before = groupsAndScales();

    signInAs("guest", "guest's long password");
    clickAndWait("input[name=SelectOrUpdate]");
    EXPECT_EQ(text("location.pathname"), QStringLiteral("/unauthorized.asp"));
    EXPECT_EQ(groupsAndScales(), before);
    EXPECT_TRUE(iniValue(kIni, "Group", "Garden").isNull());
    EXPECT_TRUE(hostLog().contains("Anonymous Guest at 127.0.0.1 attempted to access")) << hostLog().toStdString();
    // Nor does the guest get the page, or change the sort order with a
    // press posted from the same site.
    ASSERT_TRUE(m_browser.navigate(m_service.url(kGroupsPage)));
    EXPECT_EQ(text("location.pathname"), QStringLiteral("/unauthorized.asp"));
    EXPECT_EQ(js("document.getElementsByName('SelectOrUpdate').length").toInt(), 0);
    EXPECT_EQ(js("fetch('/Temperature.asp?Page=group', {method: 'POST', redirect: 'manual',"
                 " body: new URLSearchParams({sortName: 'Sensor Name'})}).then(r => r.type)").toString(),
              QStringLiteral("opaqueredirect"));
    EXPECT_TRUE(iniValue(kIni, "Temperature", "sortOrder").isNull());
    m_browser.screenshot("groups-guest-refused");

    signInAs("alice", "alice's long password");
    openGroups();
    fillTheExample("Garden");
    clickAndWait("input[name=SelectOrUpdate]");
    EXPECT_EQ(iniValue(kIni, "Group", "Garden"), QStringLiteral("\"None\",\"LinSel\",\"R1\"1+1FF0000,\"R2\"0-0"));
    EXPECT_EQ(refusal(), QString());
}

} // namespace
