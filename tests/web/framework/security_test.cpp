/*
 * Checks how XSecurityCheck turns the security mode and the request's variables into a user name
 * and level, and how LogAuthorized turns a request away. Each test prepares ctx.web.native and the
 * fake request, makes the call and reads the result back from the same context. The enhanced mode
 * looks the client's address up in the MenuUsers table and records the visit there. Because the
 * context outlives a request, several tests first plant values of an earlier one, which the check
 * must replace.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/security.h"

namespace {

// The first two fields go in, as the configured mode and the AUTH_USER variable; level and user
// are what the check must leave in the context.
struct BasicCase
{
    const char *mode;
    const char *authUser;
    qint16 level;
    const char *user;
};

class SecurityModeTest : public NativePageTest, public ::testing::WithParamInterface<BasicCase>
{
};

TEST_P(SecurityModeTest, TheSecurityModeDecidesTheUserAndLevel)
{
    const BasicCase &c = GetParam();
    ctx.web.native.usesecurity = QLatin1String(c.mode);
    // The request before had every right; none of it may carry over.
    ctx.web.native.gSecurityLevel = 10;
    ctx.web.native.gUserName = QStringLiteral("previous");
    request.variables[QStringLiteral("AUTH_USER")] = QLatin1String(c.authUser);
    XSecurityCheck(ctx);
    EXPECT_EQ(ctx.web.native.gSecurityLevel, c.level);
    EXPECT_EQ(ctx.web.native.gUserName, QLatin1String(c.user));
}

// The mode is matched without regard to case. In basic mode the name is put in upper case and gets
// level 10, even when empty; "guest" gets level 0, and "NOTSET" becomes LOCAL.
INSTANTIATE_TEST_SUITE_P(Modes, SecurityModeTest,
                         ::testing::Values(BasicCase{"BASIC", "", 10, ""}, BasicCase{"basic", "jane", 10, "JANE"},
                                           BasicCase{"BASIC", "guest", 0, "GUEST"},
                                           BasicCase{"BASIC", "NOTSET", 10, "LOCAL"},
                                           BasicCase{"none", "", 10, "NO SECURITY"},
                                           // Unknown modes and the enhanced mode without a menu
                                           // database know nobody.
                                           BasicCase{"", "jane", 0, "None"},
                                           BasicCase{"SOMETIMES", "jane", 0, "None"},
                                           BasicCase{"ENHANCED", "jane", 0, "None"}));

class EnhancedSecurityTest : public NativePageTest
{
protected:
    void SetUp() override
    {
        NativePageTest::SetUp();
        // Jane has level 5 and the address the fixture's request comes from. Her last session
        // starts as NULL, so a recorded visit can be told from none.
        menuDb().exec(QStringLiteral("INSERT INTO MenuUsers VALUES ('jane', 5, '10.0.0.9', NULL)"));
        ctx.web.native.usesecurity = QStringLiteral("Enhanced");
    }
    QVariant lastSession()
    {
        // The result is dereferenced unchecked, so jane's row must exist; a NULL time comes back
        // as a null QVariant.
        return *menuDb().scalar(QStringLiteral("SELECT LastSessTime FROM MenuUsers WHERE UserID = 'jane'"));
    }
};

TEST_F(EnhancedSecurityTest, AKnownAddressGivesItsUserAndRecordsTheVisit)
{
    XSecurityCheck(ctx);
    EXPECT_EQ(ctx.web.native.gSecurityLevel, 5);
    EXPECT_EQ(ctx.web.native.gUserName, u"jane");
    // The time is the fixture's fixed clock, the same moment the refusal lines below print as
    // 3/5/2026 2:07:09 PM.
    EXPECT_EQ(lastSession().toString(), u"2026-03-05 14:07:09");
}

TEST_F(EnhancedSecurityTest, AnUnknownAddressIsNobodyAndNothingIsRecorded)
{
    request.variables[QStringLiteral("REMOTE_ADDR")] = QStringLiteral("10.0.0.1");
    XSecurityCheck(ctx);
    EXPECT_EQ(ctx.web.native.gSecurityLevel, 0);
    EXPECT_EQ(ctx.web.native.gUserName, u"None");
    EXPECT_TRUE(lastSession().isNull());
}

TEST_F(EnhancedSecurityTest, AnAddressIsAValueNeverPartOfTheQuery)
{
    // Pasted into the SQL text, this address would close the quotes and make the condition true
    // for jane's row. Bound as a value it matches no row.
    request.variables[QStringLiteral("REMOTE_ADDR")] = QStringLiteral("x' OR '1'='1");
    XSecurityCheck(ctx);
    EXPECT_EQ(ctx.web.native.gUserName, u"None");
    EXPECT_TRUE(lastSession().isNull());
}

// The three cases fail at different steps: opening the database, running the query, and reading
// the level from a row that was found.
enum class Failure { UnreachableDatabase, MissingMenuUsersTable, RowWithoutLevel };

class EnhancedFailureTest : public EnhancedSecurityTest, public ::testing::WithParamInterface<Failure>
{
};

TEST_P(EnhancedFailureTest, AFailedCheckIsLoggedAndLeavesLevelZeroNotThePreviousRequests)
{
    switch (GetParam()) {
    case Failure::UnreachableDatabase:
        ctx.web.native.dbpath = QStringLiteral("na");
        break;
    case Failure::MissingMenuUsersTable:
        menuDb().exec(QStringLiteral("DROP TABLE MenuUsers"));
        break;
    case Failure::RowWithoutLevel:
        menuDb().exec(QStringLiteral("UPDATE MenuUsers SET SecureLevel = NULL"));
        break;
    }
    // Without these old values the test could not tell a reset from fields that were simply never
    // set.
    ctx.web.native.gSecurityLevel = 10;
    ctx.web.native.gUserName = QStringLiteral("before");
    XSecurityCheck(ctx);
    EXPECT_EQ(ctx.web.native.gSecurityLevel, 0);
    EXPECT_EQ(ctx.web.native.gUserName, u"None");
    EXPECT_TRUE(host.logged(QStringLiteral("XSecurityCheck:")));
}

INSTANTIATE_TEST_SUITE_P(Failures, EnhancedFailureTest,
                         ::testing::Values(Failure::UnreachableDatabase, Failure::MissingMenuUsersTable,
                                           Failure::RowWithoutLevel));

struct RefusalCase
{
    const char *mode;
    const char *pathInfo;
    const char *line;
};

class RefusalTest : public NativePageTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(RefusalTest, ARefusedRequestIsLoggedAsUnauthorizedAndRedirected)
{
    // The basic case is logged as "Anonymous Guest" although gUserName is jane; only the enhanced
    // case prints the name. The path "\html\Temperature.asp" loses its folder in the log, while
    // "/Temperature.asp" is printed as it is.
    const RefusalCase &c = GetParam();
    ctx.web.native.usesecurity = QLatin1String(c.mode);
    ctx.web.native.gUserName = QStringLiteral("jane");
    request.variables[QStringLiteral("PATH_INFO")] = QLatin1String(c.pathInfo);
    LogAuthorized(ctx);
    // ASSERT stops the test here, as the next lines would read log[0] of an empty log.
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].source, u"Unauthorized");
    EXPECT_EQ(host.log[0].text, QLatin1String(c.line));
    EXPECT_EQ(response.redirects, QStringList({"/unauthorized.asp"}));
    EXPECT_TRUE(PageRefused(ctx));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(RefusalCase{"Enhanced", "/Temperature.asp",
                                  "jane at 10.0.0.9 attempted to access /Temperature.asp at 3/5/2026 2:07:09 PM. "},
                      RefusalCase{"basic", "\\html\\Temperature.asp",
                                  "Anonymous Guest at 10.0.0.9 attempted to access Temperature.asp at 3/5/2026 2:07:09 PM. "}));

} // namespace
