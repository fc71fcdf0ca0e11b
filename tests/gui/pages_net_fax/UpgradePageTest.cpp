#include "NetFaxFixture.h"

#include "core/settings/PasswordCodec.h"
#include "gui/PageConnection.h"
#include "gui/PageUpgrade.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace orv::test {
namespace {

class UpgradePage : public NetFaxFixture {
protected:
    PageUpgrade& page() { return *form->pageUpgrade(); }
};

TEST_F(UpgradePage, ShowsTheVersionAndOnlyTheCheckButtonAtFirst)
{
    open();
    PageUpgrade& p = page();
    EXPECT_EQ(p.PanelVersion->text(), "Current Version: 3.6.0.0.EN");
    EXPECT_EQ(p.BitBtnUpdate->text(), "&Check if a new version is available");
    EXPECT_TRUE(p.BitBtnUpdate->isEnabled());
    EXPECT_EQ(p.BitBtnCancelUpdate->text(), "&Abort");
    EXPECT_FALSE(p.BitBtnCancelUpdate->isEnabled());
    EXPECT_EQ(p.LabelHTTP->text(), "HTTP Connection with proxy:");
    EXPECT_EQ(p.EditHTTPProxyPassword->echoMode(), QLineEdit::Password);
    // No system proxy: the port's form default gives way to the empty one.
    EXPECT_EQ(p.EditHTTPProxyPort->text(), "");
}

TEST_F(UpgradePage, ButtonsAskForTheCheckAndItsAbort)
{
    open();
    PageUpgrade& p = page();
    QSignalSpy check(&p, &PageUpgrade::checkRequested);
    QSignalSpy abort(&p, &PageUpgrade::abortRequested);
    p.BitBtnUpdate->click();
    EXPECT_EQ(check.count(), 1);

    p.setCheckRunning(true);
    EXPECT_FALSE(p.BitBtnUpdate->isEnabled());
    EXPECT_TRUE(p.BitBtnCancelUpdate->isEnabled());
    p.BitBtnCancelUpdate->click();
    EXPECT_EQ(abort.count(), 1);
    p.setCheckRunning(false);
    EXPECT_TRUE(p.BitBtnUpdate->isEnabled());
    EXPECT_FALSE(p.BitBtnCancelUpdate->isEnabled());

    p.showCheckResult(QStringLiteral("New version:\r3.7\ravailable"));
    EXPECT_EQ(p.LabelVersionNew->text(), "New version:\n3.7\navailable");
    EXPECT_EQ(p.LabelVersionNew->textFormat(), Qt::PlainText);
}

TEST_F(UpgradePage, EveryKeyRoundTripsThroughApply)
{
    writeSetup(SettingsFile::Net, {{"Type", "1"}});
    open();
    PageUpgrade& p = page();
    p.EditHTTPProxy->setText(QStringLiteral("web.proxy"));
    p.EditHTTPProxyPort->setText(QStringLiteral("3128"));
    p.CheckBoxAuthentificateHTTPProxy->setChecked(true);
    p.EditHTTPProxyUser->setText(QStringLiteral("zoé"));
    p.EditHTTPProxyPassword->setText(QStringLiteral("s3cret"));
    apply();
    EXPECT_EQ(storedValue(SettingsFile::Ver, "ProxyIdent"), "1");
    EXPECT_EQ(storedValue(SettingsFile::Ver, "ProxyPassword"), EncodePassword("s3cret", form->scrambleKey()));

    reopen();
    PageUpgrade& q = page();
    EXPECT_EQ(q.EditHTTPProxy->text(), "web.proxy");
    EXPECT_EQ(q.EditHTTPProxyPort->text(), "3128");
    EXPECT_TRUE(q.CheckBoxAuthentificateHTTPProxy->isChecked());
    EXPECT_EQ(q.EditHTTPProxyUser->text(), "zoé");
    EXPECT_EQ(q.EditHTTPProxyPassword->text(), "s3cret");
    EXPECT_TRUE(q.EditHTTPProxyPassword->isEnabled());
}

TEST_F(UpgradePage, AuthenticationAndUserDefaultToTheProxySheets)
{
    writeSetup(SettingsFile::Net, {{"Type", "1"}, {"SocksIdent", "1"}, {"SocksUser", "ann"}});
    open();
    EXPECT_TRUE(page().CheckBoxAuthentificateHTTPProxy->isChecked());
    EXPECT_EQ(page().EditHTTPProxyUser->text(), "ann");
    EXPECT_TRUE(page().EditHTTPProxyUser->isEnabled());
}

// User and password need the proxy connection type and the box ticked.
TEST_F(UpgradePage, UserAndPasswordFollowTheTypeAndTheBox)
{
    open();
    PageUpgrade& p = page();
    PageConnection& c = *form->pageConnection();
    struct Row {
        int type;
        bool ident;
        bool proxyFields;
        bool userFields;
    };
    const Row rows[] = {{0, false, false, false}, {0, true, false, false}, {1, false, true, false},
                        {1, true, true, true},    {2, true, false, false}, {1, true, true, true}};
    for (const Row& r : rows) {
        c.RadioGroupConnexion->button(r.type)->click();
        p.CheckBoxAuthentificateHTTPProxy->setChecked(r.ident);
        const std::string at = "type " + std::to_string(r.type) + " ident " + std::to_string(r.ident);
        EXPECT_EQ(p.EditHTTPProxy->isEnabled(), r.proxyFields) << at;
        EXPECT_EQ(p.LabelHTTPPort->isEnabled(), r.proxyFields) << at;
        EXPECT_EQ(p.CheckBoxAuthentificateHTTPProxy->isEnabled(), r.proxyFields) << at;
        EXPECT_EQ(p.LabelHTTPProxyUser->isEnabled(), r.userFields) << at;
        EXPECT_EQ(p.EditHTTPProxyUser->isEnabled(), r.userFields) << at;
        EXPECT_EQ(p.LabelHTTPProxyPassword->isEnabled(), r.userFields) << at;
        EXPECT_EQ(p.EditHTTPProxyPassword->isEnabled(), r.userFields) << at;
    }
}

TEST_F(UpgradePage, ProxyFieldsMarkTheDialogChangedAndThePortTakesDigitsOnly)
{
    writeSetup(SettingsFile::Net, {{"Type", "1"}});
    open();
    PageUpgrade& p = page();
    EXPECT_FALSE(form->isModified());
    p.EditHTTPProxy->setText(QStringLiteral("x"));
    EXPECT_TRUE(form->isModified());
    QTest::keyClicks(p.EditHTTPProxyPort, QStringLiteral("8x0-8.0"));
    EXPECT_EQ(p.EditHTTPProxyPort->text(), "8080");
}

} // namespace
} // namespace orv::test
