// The setup window shows each stored text of the reading-rule table
// (tests/support/readingcases.h) as the service runs it, and its Update of
// what it showed keeps the stored text byte for byte.
#include "setupfixture.h"

#include "settings/initinivariables.h"
#include "support/readingcases.h"
#include "ui/setup/setupcatalog.h"

namespace {

using readingcases::Case;

class WindowReadingRules : public SetupTest, public ::testing::WithParamInterface<Case>
{
protected:
    QString stored() const
    {
        const Case &c = GetParam();
        return host.ini(QLatin1String(c.file), QLatin1String(c.section), QLatin1String(c.key));
    }
    // The text box that shows the key, "" for none.
    static QString boxOf(const Case &c)
    {
        for (const SettingSpec &s : SetupSettings()) {
            if (s.step == SettingStep::Setting && s.readKey.compare(QLatin1String(c.key), Qt::CaseInsensitive) == 0
                && s.file.compare(QLatin1String(c.file), Qt::CaseInsensitive) == 0)
                return s.control;
        }
        return QString();
    }
};

TEST_P(WindowReadingRules, ShowsWhatRunsAndUpdateKeepsTheStoredText)
{
    const Case &c = GetParam();
    host.setIni(QLatin1String(c.file), QLatin1String(c.section), QLatin1String(c.key), QLatin1String(c.stored));
    InitINIVariables(ctx);
    ASSERT_EQ(c.runs(ctx), QLatin1String(c.value));
    const QString before = stored();
    SetupWindow &w = open();
    ASSERT_TRUE(w.loadComplete());
    const QString box = boxOf(c);
    if (c.shown && w.form().has(box) && w.form().control(box).kind == ControlKind::Text) {
        EXPECT_EQ(w.form().text(box), QLatin1String(c.shown));
    }
    w.update();
    EXPECT_TRUE(prompter->messages.isEmpty()) << prompter->messages.join('\n').toStdString();
    if (c.kept) {
        EXPECT_EQ(stored(), before) << "Update of what was shown rewrote it";
    }
    EXPECT_EQ(c.runs(ctx), QLatin1String(c.value)) << "Update changed what runs";
}

INSTANTIATE_TEST_SUITE_P(Table, WindowReadingRules, ::testing::ValuesIn(readingcases::cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
