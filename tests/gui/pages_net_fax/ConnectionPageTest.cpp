/*
 * Drives the connection options page through the NetFax fixture: writeSetup() and writeFile() seed
 * the settings and the dial-up log, open() or reopen() builds the form from them, the tests
 * operate the widgets, and apply() or the dialog buttons write back, checked with storedValue()
 * and readFile(). The connection type, chosen by radio button, sets which sheet is shown, which
 * dial-up controls work, whether the Upgrade page's HTTP proxy is usable and what ftpConnection()
 * hands the FTP client. Proxy edits reset the Email and FTP test results, and the dial-up log
 * loses its oldest lines in blocks of 51, both in the view and on save. Message boxes are captured
 * in boxes.
 */
#include "NetFaxFixture.h"

#include "core/settings/PasswordCodec.h"
#include "gui/PageConnection.h"
#include "gui/PageEmail.h"
#include "gui/PageFtp.h"
#include "gui/PageLog.h"
#include "gui/PageScan.h"
#include "gui/PageUpgrade.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>

namespace orv::test {
namespace {

// Fixture for the connection page: page() reaches the form's PageConnection, and rasLogPath()
// gives the dial-up log file the fixture assigns, so log tests can seed it before open() and read
// it back after apply().
class ConnectionPage : public NetFaxFixture {
protected:
    PageConnection& page() { return *form->pageConnection(); }
    std::string rasLogPath() const { return files[SettingsFile::RasLog]; }
};

TEST_F(ConnectionPage, FreshInstallShowsModemWithEmptyEntryListAndProxyDefaults)
{
    open();
    PageConnection& p = page();
    EXPECT_EQ(p.RadioGroupConnexion->title(), "&Internet connection:");
    EXPECT_EQ(p.RadioGroupConnexion->button(0)->text(), "Modem (Remote Access Phonebook)");
    EXPECT_EQ(p.RadioGroupConnexion->button(1)->text(), "Proxy / Firewall");
    EXPECT_EQ(p.RadioGroupConnexion->button(2)->text(), "Lan");
    EXPECT_EQ(p.connectionType(), PageConnection::Modem);

    // An empty phone book: the entry buttons stay off, the dial-up component
    // is unusable, "Add" stays available.
    EXPECT_EQ(p.ComboBoxRas->count(), 0);
    EXPECT_FALSE(p.rasEnabled());
    EXPECT_FALSE(p.ButtonRasParametre->isEnabled());
    EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());
    EXPECT_TRUE(p.ButtonRasNew->isEnabled());
    EXPECT_TRUE(p.LabelRas->isEnabled());
    EXPECT_EQ(p.ButtonDoConnexion->text(), "C&onnect");
    EXPECT_EQ(p.PageControlConnexion->currentWidget(), p.TabSheetRas);

    EXPECT_TRUE(p.CheckBoxAutoDisconnect->isChecked());
    EXPECT_TRUE(p.SpinEditMinute->isEnabled());
    // The auto-disconnect delay is a spin box limited to 1 through 5 minutes, and it starts at its
    // minimum.
    EXPECT_EQ(p.SpinEditMinute->value(), 1);
    EXPECT_EQ(p.SpinEditMinute->minimum(), 1);
    EXPECT_EQ(p.SpinEditMinute->maximum(), 5);

    EXPECT_EQ(p.EditSocksPort->text(), "1080");
    EXPECT_EQ(p.ComboBoxSocksType->currentText(), "Proxy");
    // Five SOCKS types are offered, in the order the proxy-sheet test walks them: Direct, Proxy,
    // Sock4, Sock4A, Sock5.
    EXPECT_EQ(p.ComboBoxSocksType->count(), 5);
    EXPECT_FALSE(p.CheckBoxAuthentificateProxy->isChecked());
    EXPECT_FALSE(p.EditSocksUserCode->isEnabled());
    EXPECT_FALSE(p.LabelSocksPassword->isEnabled());
    EXPECT_EQ(p.EditSocksPassword->echoMode(), QLineEdit::Password);

    // The HTTP proxy of the version check is for the proxy type only.
    EXPECT_FALSE(form->pageUpgrade()->EditHTTPProxy->isEnabled());
    // Loading the defaults alone leaves the form unmodified.
    EXPECT_FALSE(form->isModified());
}

// The connection type decides the sheet, the dial-up controls, the HTTP
// proxy of the Upgrade page and the FTP client's connection.
struct TypeCase {
    // Stored Type value, 0 modem, 1 proxy/firewall, 2 Lan, the same numbers the radio buttons and
    // connectionType() use.
    int type;
    bool rasSheetShown;
    bool proxySheetShown;
    // Whether the dial-up label, list, New button and auto-disconnect box are enabled.
    bool dialUpControls;
    // Whether every HTTP proxy control of the Upgrade page is enabled.
    bool httpProxy;
    // Connection type the FTP client settings must report.
    FtpConnectionType ftp;
};

// Runs the parameterised test below once per TypeCase value.
class ConnectionType : public ConnectionPage, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ConnectionType, StoredTypeSetsSheetsEnableRulesAndFtpClient)
{
    const TypeCase c = GetParam();
    // Proxy fields are stored for every type so the test shows they reach the FTP client only for
    // type 1; ProxyType 4 is the fifth SOCKS item, Sock5, hence level "5".
    writeSetup(SettingsFile::Net, {{"Type", std::to_string(c.type)},
                                   {"ProxyServer", "proxy.lan"},
                                   {"ProxyType", "4"},
                                   {"SocksServer", "socks.lan"},
                                   {"SocksPort", "1081"},
                                   {"SocksIdent", "1"},
                                   {"SocksUser", "bob"},
                                   {"SocksPassword", EncodePassword("pw", {})}});
    // With ProxyIdent set, even the HTTP proxy user and password fields are expected to be enabled
    // exactly when httpProxy is true.
    writeSetup(SettingsFile::Ver, {{"ProxyIdent", "1"}});
    open();
    PageConnection& p = page();
    // ASSERT stops the case at once if the stored type was misread, before the checks that depend
    // on it.
    ASSERT_EQ(p.connectionType(), c.type);

    // Lan hides the whole tab control, so a sheet counts as shown only when the control is visible
    // and that sheet is current.
    EXPECT_EQ(!p.PageControlConnexion->isHidden() && p.PageControlConnexion->currentWidget() == p.TabSheetRas,
              c.rasSheetShown);
    EXPECT_EQ(!p.PageControlConnexion->isHidden() && p.PageControlConnexion->currentWidget() == p.TabSheetProxy,
              c.proxySheetShown);
    for (QWidget* w : std::initializer_list<QWidget*>{p.LabelRas, p.ComboBoxRas, p.ButtonRasNew,
                                                      p.CheckBoxAutoDisconnect})
        EXPECT_EQ(w->isEnabled(), c.dialUpControls) << w->objectName().toStdString();
    // No entry in the list: never usable.
    EXPECT_FALSE(p.ButtonRasParametre->isEnabled());
    EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());

    PageUpgrade& u = *form->pageUpgrade();
    for (QWidget* w : std::initializer_list<QWidget*>{u.LabelHTTP, u.LabelHTTPProxy, u.EditHTTPProxy, u.LabelHTTPPort,
                                                      u.EditHTTPProxyPort, u.CheckBoxAuthentificateHTTPProxy,
                                                      u.LabelHTTPProxyUser, u.EditHTTPProxyUser,
                                                      u.LabelHTTPProxyPassword, u.EditHTTPProxyPassword})
        EXPECT_EQ(w->isEnabled(), c.httpProxy) << w->objectName().toStdString();

    // The FTP settings are derived from the proxy sheet; outside proxy/firewall they must equal a
    // default-constructed value.
    const FtpConnectionSettings& ftp = p.ftpConnection();
    EXPECT_EQ(ftp.connectionType, c.ftp);
    if (c.type == PageConnection::ProxyFirewall) {
        EXPECT_EQ(ftp.proxyServer, "proxy.lan");
        EXPECT_EQ(ftp.socksServer, "socks.lan");
        EXPECT_EQ(ftp.socksPort, "1081");
        EXPECT_EQ(ftp.socksLevel, "5");
        EXPECT_TRUE(ftp.socksAuthentication);
        EXPECT_EQ(ftp.socksUsercode, "bob");
        // The stored password is decoded back to clear text for the FTP client.
        EXPECT_EQ(ftp.socksPassword, "pw");
    } else {
        EXPECT_EQ(ftp, FtpConnectionSettings{});
    }
    EXPECT_FALSE(form->isModified());
}

// Type 0 shows the phone book sheet with direct FTP, type 1 the proxy sheet with SOCKS5 FTP, type
// 2 no sheet and direct FTP.
INSTANTIATE_TEST_SUITE_P(Types, ConnectionType,
                         ::testing::Values(TypeCase{0, true, false, true, false, FtpConnectionType::Direct},
                                           TypeCase{1, false, true, false, true, FtpConnectionType::Socks5},
                                           TypeCase{2, false, false, false, false, FtpConnectionType::Direct}));

TEST_F(ConnectionPage, ProxySheetDrivesTheFtpClientByTypeAndAuthentication)
{
    // Only the servers and port are stored; the SOCKS type is then picked through the combo box.
    writeSetup(SettingsFile::Net, {{"Type", "1"}, {"ProxyServer", "p"}, {"SocksServer", "s"}, {"SocksPort", "9"}});
    open();
    PageConnection& p = page();
    struct Row {
        const char* item;
        FtpConnectionType type;
        const char* level;
    };
    // Each combo item with the FTP type and SOCKS level it must produce; Direct and Proxy carry no
    // level.
    const Row rows[] = {{"Direct", FtpConnectionType::Direct, ""},
                        {"Proxy", FtpConnectionType::Proxy, ""},
                        {"Sock4", FtpConnectionType::Socks4, "4"},
                        {"Sock4A", FtpConnectionType::Socks4A, "4A"},
                        {"Sock5", FtpConnectionType::Socks5, "5"}};
    for (const Row& row : rows) {
        // The change takes effect at once: ftpConnection() is read after each item without calling
        // apply().
        p.ComboBoxSocksType->setCurrentText(QString::fromLatin1(row.item));
        EXPECT_EQ(p.ftpConnection().connectionType, row.type) << row.item;
        EXPECT_EQ(p.ftpConnection().socksLevel, row.level) << row.item;
        EXPECT_EQ(p.ftpConnection().proxyServer, "p");
        EXPECT_EQ(p.ftpConnection().socksServer, "s");
        EXPECT_EQ(p.ftpConnection().socksPort, "9");
    }

    // Credentials reach the client only with authentication ticked, and
    // leave it as soon as the box is cleared.
    p.EditSocksUserCode->setText(QStringLiteral("ann"));
    p.EditSocksPassword->setText(QStringLiteral("secret"));
    EXPECT_EQ(p.ftpConnection().socksUsercode, "");
    EXPECT_FALSE(p.ftpConnection().socksAuthentication);
    p.CheckBoxAuthentificateProxy->setChecked(true);
    EXPECT_TRUE(p.EditSocksUserCode->isEnabled());
    EXPECT_TRUE(p.LabelSocksPassword->isEnabled());
    EXPECT_EQ(p.ftpConnection().socksUsercode, "ann");
    EXPECT_EQ(p.ftpConnection().socksPassword, "secret");
    p.CheckBoxAuthentificateProxy->setChecked(false);
    EXPECT_FALSE(p.EditSocksPassword->isEnabled());
    EXPECT_EQ(p.ftpConnection().socksPassword, "");

    // Lan: the sheets go away and the client connects directly.
    p.RadioGroupConnexion->button(PageConnection::Lan)->click();
    EXPECT_TRUE(p.PageControlConnexion->isHidden());
    EXPECT_EQ(p.ftpConnection(), FtpConnectionSettings{});
    // Going back to modem shows the tab control again with the phone book sheet current; the radio
    // clicks mark the form modified.
    p.RadioGroupConnexion->button(PageConnection::Modem)->click();
    EXPECT_FALSE(p.PageControlConnexion->isHidden());
    EXPECT_EQ(p.PageControlConnexion->currentWidget(), p.TabSheetRas);
    EXPECT_TRUE(p.ButtonRasNew->isEnabled());
    EXPECT_TRUE(form->isModified());
}

TEST_F(ConnectionPage, EveryProxyFieldChangeClearsTheEmailAndFtpResults)
{
    writeSetup(SettingsFile::Net, {{"Type", "1"}});
    writeSetup(SettingsFile::Smtp, {{"Test", "1"}});
    writeSetup(SettingsFile::Ftp, {{"Test", "1"}});
    open();
    PageConnection& p = page();
    // Each proxy-sheet field paired with an edit of it; the loop applies them one at a time.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"EditProxyServer", [&] { p.EditProxyServer->setText(QStringLiteral("x")); }},
        {"ComboBoxSocksType", [&] { p.ComboBoxSocksType->setCurrentIndex(3); }},
        {"EditSocksServer", [&] { p.EditSocksServer->setText(QStringLiteral("x")); }},
        {"EditSocksPort", [&] { p.EditSocksPort->setText(QStringLiteral("81")); }},
        {"EditSocksUserCode", [&] { p.EditSocksUserCode->setText(QStringLiteral("x")); }},
        {"EditSocksPassword", [&] { p.EditSocksPassword->setText(QStringLiteral("x")); }},
    };
    for (const auto& [name, change] : changes) {
        // Results are marked tested and the form unmodified before each edit, so every field has
        // to prove the reset on its own.
        form->SetSmtpTested(true);
        form->SetFtpTested(true);
        form->SetModified(false);
        change();
        EXPECT_FALSE(form->smtpTested()) << name;
        EXPECT_FALSE(form->ftpTested()) << name;
        // Clearing the flags also resets the result labels on the Email and FTP pages.
        EXPECT_EQ(form->pageEmail()->LabelSMTPResult->text(), "Test result: Not tested or Failed") << name;
        EXPECT_EQ(form->pageFtp()->LabelFTPResult->text(), "Test result: Not tested or Failed") << name;
        EXPECT_TRUE(form->isModified()) << name;
    }
    // Fields that do not concern the proxy leave the results alone.
    form->SetSmtpTested(true);
    // Delay and auto-disconnect are not proxy fields, so the SMTP flag set just before must
    // survive them.
    p.SpinEditMinute->setValue(3);
    p.CheckBoxAutoDisconnect->setChecked(false);
    EXPECT_TRUE(form->smtpTested());
}

TEST_F(ConnectionPage, StoredResultsSurviveLoadingTheProxyFields)
{
    // Filling the proxy fields while loading must not clear the stored test results the way a user
    // edit does.
    writeSetup(SettingsFile::Net, {{"Type", "1"}, {"ProxyServer", "p"}, {"SocksPort", "0080"}});
    writeSetup(SettingsFile::Smtp, {{"Test", "1"}});
    writeSetup(SettingsFile::Ftp, {{"Test", "1"}});
    open();
    EXPECT_TRUE(form->smtpTested());
    EXPECT_TRUE(form->ftpTested());
    // The port stored as "0080" is shown as "80", its leading zeros dropped.
    EXPECT_EQ(page().EditSocksPort->text(), "80");
}

TEST_F(ConnectionPage, EveryKeyRoundTripsThroughApply)
{
    open();
    PageConnection& p = page();
    // Lan plus an edit of every other field, so each key is written whatever type uses it.
    p.RadioGroupConnexion->button(PageConnection::Lan)->click();
    p.CheckBoxAutoDisconnect->setChecked(false);
    p.SpinEditMinute->setValue(4);
    p.EditProxyServer->setText(QStringLiteral("proxy.example"));
    // Index 3 of the SOCKS list is Sock4A, stored as ProxyType 3.
    p.ComboBoxSocksType->setCurrentIndex(3);
    p.EditSocksServer->setText(QStringLiteral("socks.example"));
    p.EditSocksPort->setText(QStringLiteral("1082"));
    p.CheckBoxAuthentificateProxy->setChecked(true);
    // Non-ASCII user and password check that the text survives storage and the password encoding.
    p.EditSocksUserCode->setText(QStringLiteral("René"));
    p.EditSocksPassword->setText(QStringLiteral("pässword"));
    apply();

    EXPECT_EQ(storedValue(SettingsFile::Net, "Type"), "2");
    EXPECT_EQ(storedValue(SettingsFile::Net, "Disconnect"), "0");
    EXPECT_EQ(storedValue(SettingsFile::Net, "Delay"), "4");
    EXPECT_EQ(storedValue(SettingsFile::Net, "ProxyType"), "3");
    // With an empty phone book there is no entry name to store.
    EXPECT_EQ(storedValue(SettingsFile::Net, "RAS"), "");
    // The password is never stored in clear.
    EXPECT_EQ(storedValue(SettingsFile::Net, "SocksPassword"), EncodePassword("pässword", form->scrambleKey()));

    // reopen() rebuilds the form from the files just written, so every value below comes from
    // storage.
    reopen();
    PageConnection& q = page();
    EXPECT_EQ(q.connectionType(), PageConnection::Lan);
    EXPECT_FALSE(q.CheckBoxAutoDisconnect->isChecked());
    // Auto-disconnect stored off keeps the minutes disabled after reload.
    EXPECT_FALSE(q.SpinEditMinute->isEnabled());
    EXPECT_EQ(q.SpinEditMinute->value(), 4);
    EXPECT_EQ(q.EditProxyServer->text(), "proxy.example");
    EXPECT_EQ(q.ComboBoxSocksType->currentText(), "Sock4A");
    EXPECT_EQ(q.EditSocksServer->text(), "socks.example");
    EXPECT_EQ(q.EditSocksPort->text(), "1082");
    EXPECT_TRUE(q.CheckBoxAuthentificateProxy->isChecked());
    EXPECT_TRUE(q.EditSocksUserCode->isEnabled());
    EXPECT_EQ(q.EditSocksUserCode->text(), "René");
    EXPECT_EQ(q.EditSocksPassword->text(), "pässword");
}

TEST_F(ConnectionPage, SystemProxyGivesTheDefaultsOfAnUnsavedInstallation)
{
    // fakeSystem is filled before openWithSystem(), so the page has no stored settings but a
    // system proxy with FTP and HTTP hosts.
    fakeSystem.enabled = true;
    fakeSystem.hosts = {{"ftp", "fp"}, {"http", "hp"}};
    fakeSystem.ports = {{"ftp", "21"}, {"http", "80"}};
    openWithSystem();
    PageConnection& p = page();
    // A system proxy makes an unsaved install proxy/firewall; the FTP host fills both the proxy
    // and SOCKS server fields, and the HTTP host and port go to the Upgrade page.
    EXPECT_EQ(p.connectionType(), PageConnection::ProxyFirewall);
    EXPECT_EQ(p.EditProxyServer->text(), "fp");
    EXPECT_EQ(p.EditSocksServer->text(), "fp");
    EXPECT_EQ(form->pageUpgrade()->EditHTTPProxy->text(), "hp");
    EXPECT_EQ(form->pageUpgrade()->EditHTTPProxyPort->text(), "80");
    EXPECT_TRUE(form->pageUpgrade()->EditHTTPProxy->isEnabled());
}

TEST_F(ConnectionPage, PortFieldTakesDigitsOnly)
{
    open();
    QLineEdit* port = page().EditSocksPort;
    port->clear();
    // Letters, a colon and a space are typed between the digits; only 1, 0, 8 and 0 are taken,
    // giving "1080".
    QTest::keyClicks(port, QStringLiteral("1a0:8 0"));
    EXPECT_EQ(port->text(), "1080");
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), "108");
}

TEST_F(ConnectionPage, EntryListSelectsTheStoredEntryExactlyElseKeepsItAsNotAvailable)
{
    writeSetup(SettingsFile::Net, {{"Type", "0"}, {"RAS", "Work"}});
    open();
    PageConnection& p = page();
    // The list comes sorted case-sensitively, Abroad, Home, Work, work, so the selected "Work" is
    // index 2.
    p.setRasEntries({"work", "Home", "Abroad", "Work"}, QStringLiteral("Work"));
    ASSERT_EQ(p.ComboBoxRas->count(), 4);
    EXPECT_EQ(p.ComboBoxRas->itemText(0), "Abroad");
    EXPECT_EQ(p.ComboBoxRas->itemText(2), "Work");
    EXPECT_EQ(p.ComboBoxRas->itemText(3), "work");
    // Names compare exactly: "Work" is not "work".
    EXPECT_EQ(p.rasEntry(), "Work");
    EXPECT_EQ(p.ComboBoxRas->currentIndex(), 2);
    EXPECT_TRUE(p.rasEnabled());
    EXPECT_TRUE(p.ButtonRasParametre->isEnabled());
    EXPECT_TRUE(p.ButtonDoConnexion->isEnabled());

    // A name this machine does not have stays, shown as not available; it
    // can be neither edited nor dialled.
    p.setRasEntries({"Home", "Abroad"}, QStringLiteral("Gone"));
    // Abroad, "Gone (not available)" and Home: the missing name is sorted in with the two real
    // entries at index 1.
    ASSERT_EQ(p.ComboBoxRas->count(), 3);
    EXPECT_EQ(p.ComboBoxRas->itemText(1), "Gone (not available)");
    EXPECT_EQ(p.ComboBoxRas->currentIndex(), 1);
    EXPECT_EQ(p.rasEntry(), "Gone");
    EXPECT_FALSE(p.rasEnabled());
    EXPECT_FALSE(p.ButtonRasParametre->isEnabled());
    EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());
    // No name: the first entry.
    p.setRasEntries({"Home", "Abroad"}, QString());
    // With a null name, the first item after sorting, Abroad, is selected.
    EXPECT_EQ(p.rasEntry(), "Abroad");

    // Not the modem type: the component is off even with an entry.
    p.RadioGroupConnexion->button(PageConnection::ProxyFirewall)->click();
    EXPECT_FALSE(p.rasEnabled());
    EXPECT_FALSE(p.ButtonRasParametre->isEnabled());
    EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());
}

TEST_F(ConnectionPage, StoredEntryNotInThePhoneBookIsWrittenBackUnchanged)
{
    writeSetup(SettingsFile::Net, {{"Type", "0"}, {"RAS", "Profile from elsewhere"}});
    open();
    PageConnection& p = page();
    // The default fixture has an empty phone book, so the stored name is the only item and is
    // marked not available.
    EXPECT_EQ(p.ComboBoxRas->currentText(), "Profile from elsewhere (not available)");
    EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());
    // The form is marked modified before apply(); the name must be stored again without the "(not
    // available)" suffix.
    form->SetModified(true);
    apply();
    EXPECT_EQ(storedValue(SettingsFile::Net, "RAS"), "Profile from elsewhere");
}

TEST_F(ConnectionPage, ProgressLinesKeepTheViewShort)
{
    open();
    PageConnection& p = page();
    // 200 plain lines reach the view's limit without any trimming.
    for (int i = 0; i < 200; ++i)
        p.appendRasLine(QString::number(i));
    // Up to 200 lines nothing goes; beyond, the oldest 51 before the line.
    p.appendRasStatus(QStringLiteral("Connection..."));
    ASSERT_EQ(p.rasLines().size(), 201);
    // The 202nd line trips the trim: 202 − 51 = 151 lines remain, lines "0" to "50" gone, so "51"
    // comes first.
    p.appendRasStatus(QStringLiteral("Connecté !"));
    ASSERT_EQ(p.rasLines().size(), 151);
    EXPECT_EQ(p.rasLines().front(), "51");
    EXPECT_EQ(p.rasLines().back(), "Connecté !");
    // The memo shows exactly the kept lines, one per paragraph.
    EXPECT_EQ(p.MemoRas->toPlainText().split(QLatin1Char('\n')), p.rasLines());
}

TEST_F(ConnectionPage, AutoDisconnectBoxSwitchesTheMinutesAndMarksChanged)
{
    open();
    PageConnection& p = page();
    // Unticking disables the minutes and marks the form modified; ticking enables them again.
    p.CheckBoxAutoDisconnect->setChecked(false);
    EXPECT_FALSE(p.SpinEditMinute->isEnabled());
    EXPECT_TRUE(form->isModified());
    p.CheckBoxAutoDisconnect->setChecked(true);
    EXPECT_TRUE(p.SpinEditMinute->isEnabled());
}

// --- the dial-up log -----------------------------------------------------------------

TEST_F(ConnectionPage, LogLoadsUnchangedAndIsNotRewrittenWithoutNewLines)
{
    // Mixed CRLF, LF and CR endings; "\r\r\n" after "third" yields an empty line, so five lines
    // load.
    const std::string original = "first\r\nsecond\nthird\r\r\nlast";
    writeFile(rasLogPath(), original);
    open();
    PageConnection& p = page();
    EXPECT_EQ(p.rasLines(), (QStringList{"first", "second", "third", "", "last"}));
    EXPECT_EQ(p.MemoRas->toPlainText(), "first\nsecond\nthird\n\nlast");
    // Loading leaves the log unmodified, so neither Apply nor Cancel rewrites the file, and its
    // original endings survive byte for byte.
    EXPECT_FALSE(p.rasLogModified());
    apply();
    form->BitBtnCancel()->click();
    EXPECT_EQ(readFile(rasLogPath()), original);
}

TEST_F(ConnectionPage, NewLinesAreSavedByOkApplyAndCancelOnlyWhileLoggingIsOn)
{
    open();
    PageConnection& p = page();
    p.appendRasLine(QStringLiteral("Connection request: Home (E-mail)"));
    // With file logging off on the Log page, apply() writes nothing yet keeps the log marked
    // modified, so the line can still be saved later.
    form->pageLog()->CheckBoxLogFile->setChecked(false);
    apply();
    EXPECT_FALSE(std::filesystem::exists(rasLogPath()));
    EXPECT_TRUE(p.rasLogModified());

    form->pageLog()->CheckBoxLogFile->setChecked(true);
    apply();
    // Saved lines end in CRLF, whatever endings were read.
    EXPECT_EQ(readFile(rasLogPath()), "Connection request: Home (E-mail)\r\n");
    EXPECT_FALSE(p.rasLogModified());

    // Cancel writes the log too, not the settings.
    p.appendRasLine(QStringLiteral("RAS connected: Home"));
    form->BitBtnCancel()->click();
    EXPECT_EQ(readFile(rasLogPath()), "Connection request: Home (E-mail)\r\nRAS connected: Home\r\n");
}

TEST_F(ConnectionPage, LongLogLosesItsOldestLinesInBlocksOnSave)
{
    // 200 lines of about 400 bytes: three blocks of 51 go before the file
    // would fit or too few lines remain (48 of 201).
    std::string text;
    // Each line is "line N ", 390 x and CRLF, close to 400 bytes, about 80,000 bytes in all.
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + " " + std::string(390, 'x') + "\r\n";
    writeFile(rasLogPath(), text);
    open();
    PageConnection& p = page();
    ASSERT_EQ(p.rasLines().size(), 200);
    // The new line makes 201; apply() trims, then saves.
    p.appendRasLine(QStringLiteral("new"));
    apply();

    const QStringList lines = p.rasLines();
    ASSERT_EQ(lines.size(), 201 - 3 * 51);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("line 153 ")));
    EXPECT_EQ(lines.last(), "new");
    const std::string saved = readFile(rasLogPath());
    EXPECT_EQ(saved.substr(0, 9), "line 153 ");
    // kRasLogKeepLines bounds the number of lines that survive the trim.
    EXPECT_LE(lines.size(), PageConnection::kRasLogKeepLines);
    EXPECT_FALSE(p.rasLogModified());
}

TEST_F(ConnectionPage, TrimmingStopsAtFiftyFiveLinesOrFewer)
{
    std::string text;
    for (int i = 0; i < 56; ++i)
        text += std::string(1000, 'a' + i % 26) + "\r\n";
    writeFile(rasLogPath(), text);
    open();
    page().appendRasLine(QStringLiteral("x"));
    apply();
    // 57 lines: one block would leave 6, so it goes; 6 lines then stay.
    EXPECT_EQ(page().rasLines().size(), 6);

    // One line of 40000 characters: with only two lines there is no block to cut, so the oversized
    // file is kept whole and the new line appended.
    const std::string big = std::string(40000, 'z') + "\r\n";
    writeFile(rasLogPath(), big);
    reopen();
    page().appendRasLine(QStringLiteral("y"));
    apply();
    EXPECT_EQ(page().rasLines().size(), 2);
    EXPECT_EQ(readFile(rasLogPath()), big + "y\r\n");
}

TEST_F(ConnectionPage, RefusedLogWriteShowsTheErrorAndKeepsTheLines)
{
    // A folder in the log's place cannot be replaced by a file.
    std::filesystem::create_directories(rasLogPath());
    open();
    PageConnection& p = page();
    EXPECT_TRUE(p.rasLines().isEmpty());
    p.appendRasLine(QStringLiteral("RAS connected: Home"));
    // boxes collects every message box the form shows; it is cleared so only boxes from this Apply
    // count.
    boxes.clear();
    form->SetModified(true);
    // The real Apply button is clicked after marking the form modified.
    form->BitBtnApply()->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, static_cast<int>(BoxIcon::Error));
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(rasLogPath())));
    // On failure both the lines and the modified flag remain, so a later save still has them to
    // write.
    EXPECT_TRUE(p.rasLogModified());
    EXPECT_EQ(p.rasLines(), QStringList{QStringLiteral("RAS connected: Home")});
}

TEST_F(ConnectionPage, BinaryGarbageInTheLogLoadsWithoutHarm)
{
    // The explicit length 12 keeps the embedded NUL byte; the CRLF in the middle splits the bytes
    // into two lines.
    std::string garbage("\xff\xfe\x00\x01 ok\r\n\x80\x81\x82", 12);
    writeFile(rasLogPath(), garbage);
    open();
    EXPECT_EQ(page().rasLines().size(), 2);
    EXPECT_FALSE(page().rasLogModified());
}

TEST_F(ConnectionPage, ShowingThePageScrollsTheLogToItsEndAndKeepsTheFocus)
{
    std::string text;
    // 150 lines overflow the memo, so scrolling to the end gives a scroll position above zero.
    for (int i = 0; i < 150; ++i)
        text += "entry " + std::to_string(i) + "\r\n";
    writeFile(rasLogPath(), text);
    open();
    form->show();
    // The form must be the active window for the focus checks to mean anything.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    PageConnection& p = page();
    QTabWidget* pages = form->PageControlOptions();
    // Another page is shown first with focus on the tab bar, so switching back really shows the
    // connection page again.
    pages->setCurrentWidget(form->pageScan());
    QTabBar* tabs = pages->findChild<QTabBar*>();
    tabs->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), tabs);

    pages->setCurrentWidget(&p);
    QApplication::processEvents();
    // characterCount() includes the document's final paragraph separator, so one less is the last
    // cursor position.
    EXPECT_EQ(p.MemoRas->textCursor().position(), p.MemoRas->document()->characterCount() - 1);
    EXPECT_FALSE(p.MemoRas->textCursor().hasSelection());
    EXPECT_GT(p.MemoRas->verticalScrollBar()->value(), 0);
    EXPECT_EQ(p.MemoRas->verticalScrollBar()->value(), p.MemoRas->verticalScrollBar()->maximum());
    // Moving the memo's cursor to the end must not take focus from the tab bar.
    EXPECT_EQ(QApplication::focusWidget(), tabs);
}

TEST_F(ConnectionPage, EntryButtonsAskTheDialUpComponent)
{
    open();
    PageConnection& p = page();
    p.setRasEntries({"Home"}, QStringLiteral("Home"));
    QStringList asked;
    // Each signal appends a tag, so the order of requests can be compared at the end.
    QObject::connect(&p, &PageConnection::editEntryRequested, [&](const QString& e) { asked << "edit " + e; });
    QObject::connect(&p, &PageConnection::createEntryRequested, [&] { asked << "create"; });
    QObject::connect(&p, &PageConnection::connectionToggleRequested, [&](const QString& e) { asked << "dial " + e; });
    form->SetModified(false);
    // The Properties button marks the form modified as well as requesting an edit of the entry.
    p.ButtonRasParametre->click();
    EXPECT_TRUE(form->isModified());
    p.ButtonDoConnexion->click();
    // "Home" is not in the system's phone book: nothing was dialled, and the
    // button is back at once.
    EXPECT_TRUE(p.ButtonDoConnexion->isEnabled());
    p.ButtonRasNew->click();
    EXPECT_EQ(asked, (QStringList{"edit Home", "dial Home", "create"}));
}

} // namespace
} // namespace orv::test
