/*
 * Drives the fax options page through the NetFax fixture: settings and the comma-separated number
 * file are seeded before open(), the page is operated through its widgets, and apply() followed by
 * reopen() checks that each value comes back. The tests cover how the Setup tab's list indices
 * reach the TFax component; the number list's cleaning, duplicate prompt, ten-number limit and
 * move rules; the test-number label kept in step with the list; locking during a running trial;
 * and the modem property button, which resolves a device to its kernel entry under a sys folder
 * and hands it to the form's shell opener. Prompts are answered from answers and recorded in
 * boxes.
 */
#include "NetFaxFixture.h"

#include "core/fax/TFax.h"
#include "gui/PageFax.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <tuple>
#include <utility>

#include <sys/stat.h>

namespace orv::test {
namespace {

// Fixture for the fax page: listed() returns the number list's texts in order, addNumber() types
// into the number field and clicks Add, and select() sets the current row.
class FaxPage : public NetFaxFixture {
protected:
    PageFax& page() { return *form->pageFax(); }

    QStringList listed()
    {
        QStringList out;
        for (int i = 0; i < page().ListBoxFaxNum->count(); ++i)
            out << page().ListBoxFaxNum->item(i)->text();
        return out;
    }

    void addNumber(const QString& typed)
    {
        page().EditFaxNum->setText(typed);
        page().BitBtnFaxNumAdd->click();
    }

    void select(int row) { page().ListBoxFaxNum->setCurrentRow(row); }
};

TEST_F(FaxPage, FreshInstallShowsTheDefaultsOnTheFaxTab)
{
    open();
    PageFax& p = page();
    // The Fax tab is current on open, and Setup is the second tab.
    EXPECT_EQ(p.PageControlFax->currentWidget(), p.TabSheetFaxOption);
    EXPECT_EQ(p.PageControlFax->tabText(0), "Fax");
    EXPECT_EQ(p.PageControlFax->tabText(1), "Setup");
    EXPECT_EQ(p.EditFaxIdent->text(), "i-Orvalis");
    EXPECT_EQ(p.SpinEditFaxNbImg->value(), 6);
    EXPECT_EQ(p.ComboBoxFaxPort->currentText(), "COM 1");
    // Ports run from COM 1 at index 0 to COM 10 at index 9.
    EXPECT_EQ(p.ComboBoxFaxPort->count(), 10);
    EXPECT_EQ(p.ComboBoxFaxPort->itemText(9), "COM 10");
    EXPECT_EQ(p.ComboBoxFaxDialType->currentText(), "Tone");
    EXPECT_EQ(p.ComboBoxFaxFlowControl->currentText(), "RTS/CTS");
    EXPECT_EQ(p.EditFaxModemInitStr->text(), "&E1Q0V1S0=0");
    EXPECT_EQ(p.ComboBoxFaxRes->currentText(), "Normal");
    EXPECT_EQ(p.SpinEditFaxAttempt->value(), 3);
    EXPECT_EQ(p.SpinEditFaxRetryDelay->value(), 15);
    EXPECT_EQ(p.EditFaxDevice->text(), "");
    EXPECT_EQ(p.LabelFaxDevice->text(), "De&vice:");
    EXPECT_EQ(p.LabelFAXResult->text(), "Test result: Not tested or Failed");
    EXPECT_EQ(p.LabelFaxNumTest->text(), "");
    // With an empty list and an empty field, every number button and Test are off.
    for (QPushButton* b : {p.BitBtnFaxNumAdd, p.BitBtnFaxNumEdit, p.BitBtnFaxNumDel, p.BitBtnFaxNumUp,
                           p.BitBtnFaxNumDown, p.BitBtnTestFAX})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(p.BitBtnTestFAX->text(), "&Test");
    // With no device set, the path is built from the port: COM 1, index 0, gives /dev/ttyS0.
    EXPECT_EQ(p.modemDevicePath(), "/dev/ttyS0");
    EXPECT_FALSE(form->isModified());
}

TEST_F(FaxPage, EveryKeyAndTheNumberListRoundTripThroughApply)
{
    open();
    PageFax& p = page();
    p.EditFaxIdent->setText(QStringLiteral("+33 1 23 45"));
    p.EditFaxComment->setText(QStringLiteral("Entrée nord"));
    p.SpinEditFaxNbImg->setValue(2);
    p.ComboBoxFaxPort->setCurrentIndex(9);
    p.ComboBoxFaxDialType->setCurrentIndex(1);
    p.ComboBoxFaxFlowControl->setCurrentIndex(3);
    p.EditFaxModemInitStr->setText(QStringLiteral("&F&C1"));
    p.ComboBoxFaxRes->setCurrentIndex(0);
    p.EditFaxPrefix->setText(QStringLiteral("0"));
    p.SpinEditFaxAttempt->setValue(5);
    p.SpinEditFaxRetryDelay->setValue(360);
    p.EditFaxDevice->setText(QStringLiteral("/dev/ttyACM0"));
    // Two numbers are added through the field, so the number file is written as well.
    addNumber(QStringLiteral("0123"));
    addNumber(QStringLiteral("+33 456"));
    apply();

    EXPECT_EQ(storedValue(SettingsFile::Fax, "Port"), "9");
    // List settings are stored as indices: COM 10 is 9 and DSR flow is 3.
    EXPECT_EQ(storedValue(SettingsFile::Fax, "Flow"), "3");
    EXPECT_EQ(storedValue(SettingsFile::Fax, "Device"), "/dev/ttyACM0");
    // Numbers are stored comma-separated on one CRLF line, spaces removed: "+33 456" becomes
    // "+33456".
    EXPECT_EQ(readFile(files[SettingsFile::FaxNumbers]), "0123,+33456\r\n");

    reopen();
    PageFax& q = page();
    EXPECT_EQ(q.EditFaxIdent->text(), "+33 1 23 45");
    EXPECT_EQ(q.EditFaxComment->text(), "Entrée nord");
    EXPECT_EQ(q.SpinEditFaxNbImg->value(), 2);
    EXPECT_EQ(q.ComboBoxFaxPort->currentText(), "COM 10");
    EXPECT_EQ(q.ComboBoxFaxDialType->currentText(), "Pulse");
    EXPECT_EQ(q.ComboBoxFaxFlowControl->currentText(), "DSR");
    EXPECT_EQ(q.EditFaxModemInitStr->text(), "&F&C1");
    EXPECT_EQ(q.ComboBoxFaxRes->currentText(), "High");
    EXPECT_EQ(q.EditFaxPrefix->text(), "0");
    EXPECT_EQ(q.SpinEditFaxAttempt->value(), 5);
    EXPECT_EQ(q.SpinEditFaxRetryDelay->value(), 360);
    EXPECT_EQ(q.EditFaxDevice->text(), "/dev/ttyACM0");
    EXPECT_EQ(listed(), (QStringList{"0123", "+33456"}));
    // After reload, the first number becomes the test number and Test is enabled.
    EXPECT_EQ(q.LabelFaxNumTest->text(), "0123");
    EXPECT_TRUE(q.BitBtnTestFAX->isEnabled());
}

// The Setup tab reaches the fax component with its properties' values.
struct ApplyCase {
    // Stored indices of the port, dial type, flow control and resolution.
    int port, dial, flow, quality;
    // Values the TFax component must receive for those indices.
    TFaxDevice device;
    TDialType dialType;
    TFlowControl flowControl;
    // Expected scale, the same for X and Y.
    int scale;
};

class FaxApply : public FaxPage, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(FaxApply, ListItemsMapToTheComponentsValues)
{
    const ApplyCase c = GetParam();
    writeSetup(SettingsFile::Fax, {{"Port", std::to_string(c.port)},
                                   {"DialType", std::to_string(c.dial)},
                                   {"Flow", std::to_string(c.flow)},
                                   {"Quality", std::to_string(c.quality)}});
    open();
    // Fax() is the page's TFax; the stored settings reach it as the page opens.
    const TFax& fax = page().Fax();
    EXPECT_EQ(fax.faxDevice(), c.device);
    EXPECT_EQ(fax.dialType(), c.dialType);
    EXPECT_EQ(fax.flowControl(), c.flowControl);
    EXPECT_EQ(fax.scaleFactorX(), c.scale);
    EXPECT_EQ(fax.scaleFactorY(), c.scale);
    // The dialog's instance keeps these.
    EXPECT_EQ(fax.faxMode(), fmFine);
    EXPECT_EQ(fax.modemResetStr(), "Z");
    EXPECT_FALSE(fax.scaleAuto());
}

// The flow list reads None, RTS/CTS, XON/XOFF, DSR; the enumeration is
// fcNone, fcCTS, fcDSR, fcXOFF.
INSTANTIATE_TEST_SUITE_P(Items, FaxApply,
                         ::testing::Values(ApplyCase{0, 0, 0, 0, fdCOM1, dtTone, fcNone, 1},
                                           ApplyCase{4, 1, 1, 1, fdCOM5, dtPulse, fcCTS, 2},
                                           ApplyCase{9, 0, 2, 2, fdCOM10, dtTone, fcXOFF, 3},
                                           ApplyCase{12, 1, 3, 7, fdCOM10, dtPulse, fcDSR, 3}));

TEST_F(FaxPage, ApplyCutsTheIdentificationAndRefillsAnEmptyInitString)
{
    // A 20-character ident, an empty init string and a device name exercise three loading rules at
    // once.
    writeSetup(SettingsFile::Fax, {{"Ident", "12345678901234567890"}, {"Init", ""}, {"Device", "/dev/ttyUSB1"}});
    open();
    PageFax& p = page();
    // The ident is cut to 16 characters: "12345678901234567890" keeps "1234567890123456".
    EXPECT_EQ(p.EditFaxIdent->text(), "1234567890123456");
    EXPECT_EQ(p.Fax().faxIdentification(), "1234567890123456");
    // An empty stored init string is replaced by the default.
    EXPECT_EQ(p.EditFaxModemInitStr->text(), "&E1Q0V1S0=0");
    EXPECT_EQ(p.Fax().deviceName(), "/dev/ttyUSB1");
    EXPECT_EQ(p.modemDevicePath(), "/dev/ttyUSB1");

    // An emptied field comes back with the last string the component took.
    p.EditFaxModemInitStr->setText(QStringLiteral("&F"));
    // ApplyFaxSettings() pushes the fields into the component; the second call, with the field
    // emptied, restores "&F", the last value applied.
    p.ApplyFaxSettings();
    p.EditFaxModemInitStr->clear();
    p.ApplyFaxSettings();
    EXPECT_EQ(p.EditFaxModemInitStr->text(), "&F");
    EXPECT_EQ(p.Fax().modemInitStr(), "&F");

    p.EditFaxDevice->clear();
    p.ComboBoxFaxPort->setCurrentIndex(3);
    p.ApplyFaxSettings();
    // A cleared device empties the component's device name, and the path falls back to the port:
    // index 3 gives /dev/ttyS3.
    EXPECT_EQ(p.Fax().deviceName(), "");
    EXPECT_EQ(p.modemDevicePath(), "/dev/ttyS3");
}

TEST_F(FaxPage, AddKeepsDigitsAndPlusAndAsksBeforeADuplicate)
{
    open();
    PageFax& p = page();
    // Only digits and + are kept: "01 23-45 (67)" becomes "01234567".
    addNumber(QStringLiteral("01 23-45 (67)"));
    EXPECT_EQ(listed(), QStringList{"01234567"});
    EXPECT_EQ(p.EditFaxNum->text(), "");
    EXPECT_EQ(p.selectedNumber(), 0);
    EXPECT_EQ(p.LabelFaxNumTest->text(), "01234567");
    EXPECT_TRUE(p.BitBtnTestFAX->isEnabled());
    EXPECT_TRUE(form->isModified());

    // Text with no digits at all still adds an entry, an empty one.
    addNumber(QStringLiteral("abc"));
    EXPECT_EQ(listed(), (QStringList{"01234567", ""}));

    boxes.clear();
    // answers scripts the replies to the next message boxes; No refuses the duplicate.
    answers = {IdNo};
    addNumber(QStringLiteral("0123 4567"));
    ASSERT_EQ(boxes.size(), 1u);
    // The message lines are separated by carriage returns and name the cleaned number.
    EXPECT_EQ(boxes[0].text, "This number 01234567\ris already in the list.\rAre you sure to add ?");
    EXPECT_EQ(boxes[0].icon, static_cast<int>(BoxIcon::Question));
    EXPECT_EQ(boxes[0].buttons, static_cast<int>(BoxButtons::YesNo));
    EXPECT_EQ(listed().size(), 2);
    // Refused: the typed text stays and Add still works.
    EXPECT_EQ(p.EditFaxNum->text(), "0123 4567");
    EXPECT_TRUE(p.BitBtnFaxNumAdd->isEnabled());

    answers = {IdYes};
    // Yes adds the duplicate after the empty entry.
    p.BitBtnFaxNumAdd->click();
    EXPECT_EQ(listed(), (QStringList{"01234567", "", "01234567"}));
}

TEST_F(FaxPage, TenNumbersLockTheNumberFieldAndAFileOfTwelveLoadsTen)
{
    // Twelve numbers on file; loading stops at ten, so "10" is last.
    writeFile(files[SettingsFile::FaxNumbers], "1,2,3,4,5,6,7,8,9,10,11,12\r\n");
    open();
    PageFax& p = page();
    EXPECT_EQ(listed().size(), 10);
    EXPECT_EQ(listed().last(), "10");
    // A full list disables the number field, its label and Add.
    EXPECT_FALSE(p.EditFaxNum->isEnabled());
    EXPECT_FALSE(p.LabelFaxNum->isEnabled());
    EXPECT_FALSE(p.BitBtnFaxNumAdd->isEnabled());

    select(9);
    answers = {IdYes};
    p.BitBtnFaxNumDel->click();
    EXPECT_TRUE(p.EditFaxNum->isEnabled());
    EXPECT_FALSE(p.BitBtnFaxNumAdd->isEnabled()); // nothing typed yet
    p.EditFaxNum->setText(QStringLiteral("5"));
    EXPECT_TRUE(p.BitBtnFaxNumAdd->isEnabled());
}

TEST_F(FaxPage, HandWrittenFilesLoadByTheCommaRule)
{
    // Line breaks join parts rather than split them; only commas separate, so "0123" and "456"
    // make one number.
    writeFile(files[SettingsFile::FaxNumbers], "0123\r\n456\r\n");
    open();
    EXPECT_EQ(listed(), QStringList{"0123456"});
    // The file needs no trailing line break.
    writeFile(files[SettingsFile::FaxNumbers], "123,+4567");
    reopen();
    EXPECT_EQ(listed(), (QStringList{"123", "+4567"}));
    EXPECT_EQ(page().LabelFaxNumTest->text(), "123");
}

TEST_F(FaxPage, EditTakesTheSelectedNumberBackIntoTheField)
{
    writeFile(files[SettingsFile::FaxNumbers], "111,222,333");
    open();
    PageFax& p = page();
    select(1);
    EXPECT_TRUE(p.BitBtnFaxNumEdit->isEnabled());
    // Edit removes the selected entry, puts its text back in the field and clears the selection.
    p.BitBtnFaxNumEdit->click();
    EXPECT_EQ(p.EditFaxNum->text(), "222");
    EXPECT_EQ(listed(), (QStringList{"111", "333"}));
    EXPECT_EQ(p.selectedNumber(), -1);
    EXPECT_FALSE(p.BitBtnFaxNumEdit->isEnabled());
    EXPECT_TRUE(p.BitBtnFaxNumAdd->isEnabled());
    EXPECT_TRUE(form->isModified());
}

TEST_F(FaxPage, RemoveAsksAndUpdatesTheTestNumber)
{
    writeFile(files[SettingsFile::FaxNumbers], "111,222");
    open();
    PageFax& p = page();
    select(0);
    // No keeps the list as it was and leaves the form unmodified.
    answers = {IdNo};
    p.BitBtnFaxNumDel->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Are you sure to delete\rthe fax number 111?");
    EXPECT_EQ(listed().size(), 2);
    EXPECT_FALSE(form->isModified());

    answers = {IdYes};
    p.BitBtnFaxNumDel->click();
    EXPECT_EQ(listed(), QStringList{"222"});
    // Deleting the first number makes the remaining one the test number, and with no selection
    // Delete is off.
    EXPECT_EQ(p.LabelFaxNumTest->text(), "222");
    EXPECT_FALSE(p.BitBtnFaxNumDel->isEnabled());
    EXPECT_TRUE(form->isModified());

    select(0);
    p.BitBtnFaxNumDel->click();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(p.LabelFaxNumTest->text(), "");
    // An empty list clears the test number and disables Test.
    EXPECT_FALSE(p.BitBtnTestFAX->isEnabled());
}

TEST_F(FaxPage, TheTestNumberIsWhiteOnBlackAndNothingWhenThereIsNone)
{
    open();
    PageFax& p = page();
    // Counts the pixels of one colour in a grab of the test-number label and returns that count
    // with the label's total pixel count.
    const auto pixels = [&](QRgb colour) {
        const QImage shown = p.LabelFaxNumTest->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                n += shown.pixel(x, y) == colour;
        return std::pair{n, shown.width() * shown.height()};
    };
    const QRgb black = qRgb(0, 0, 0);
    // Background colour of the Fax tab, which an empty label must match everywhere.
    const QRgb page = p.TabSheetFaxOption->palette().color(QPalette::Window).rgb();
    auto [blackCount, all] = pixels(black);
    EXPECT_EQ(blackCount, 0) << "an empty test number shows a black box";
    EXPECT_EQ(pixels(page).first, all);

    addNumber("0123");
    std::tie(blackCount, all) = pixels(black);
    // A number is drawn in a black box covering more than half of the label.
    EXPECT_GT(blackCount, all / 2);
    select(0);
    p.BitBtnFaxNumDel->click();
    EXPECT_EQ(p.LabelFaxNumTest->text(), "");
    EXPECT_EQ(pixels(black).first, 0);
}

TEST_F(FaxPage, MoveButtonsFollowTheSelectionAndSelectTheFirstEqualEntry)
{
    // The two equal 5s show which row the selection follows after a move.
    writeFile(files[SettingsFile::FaxNumbers], "5,7,5,9");
    open();
    PageFax& p = page();
    // No selection: neither moves.
    EXPECT_FALSE(p.BitBtnFaxNumDown->isEnabled());
    EXPECT_FALSE(p.BitBtnFaxNumUp->isEnabled());

    select(0);
    EXPECT_FALSE(p.BitBtnFaxNumUp->isEnabled());
    EXPECT_TRUE(p.BitBtnFaxNumDown->isEnabled());
    // Up is called directly on row 0, where its button is off, and must leave the list unchanged.
    p.BitBtnFaxNumUpClick(); // the first entry stays where it is
    EXPECT_EQ(listed(), (QStringList{"5", "7", "5", "9"}));

    // Moving the second 5 up puts it at row 1, but the first 5 is selected.
    select(2);
    p.BitBtnFaxNumUp->click();
    EXPECT_EQ(listed(), (QStringList{"5", "5", "7", "9"}));
    EXPECT_EQ(p.selectedNumber(), 0);

    select(2);
    // Row 2, "7", moves to the end; the selection lands on the first "7", row 3, so Down turns
    // off.
    p.BitBtnFaxNumDown->click();
    EXPECT_EQ(listed(), (QStringList{"5", "5", "9", "7"}));
    EXPECT_EQ(p.selectedNumber(), 3);
    EXPECT_FALSE(p.BitBtnFaxNumDown->isEnabled());

    select(1);
    // Moving a 5 up among 5s keeps "5" first, so the test number stays "5".
    p.BitBtnFaxNumUp->click();
    EXPECT_EQ(p.LabelFaxNumTest->text(), "5");
    EXPECT_TRUE(form->isModified());
}

TEST_F(FaxPage, RunningJobLocksBothTabsButTheTestButton)
{
    writeFile(files[SettingsFile::FaxNumbers], "111,222");
    open();
    PageFax& p = page();
    select(1);
    // setTrialRunning() locks the controls, while setTestButtonRunning() turns Test into Abort,
    // which stays enabled.
    p.setTrialRunning(true);
    p.setTestButtonRunning(true);
    EXPECT_EQ(p.BitBtnTestFAX->text(), "Abort");
    EXPECT_TRUE(p.BitBtnTestFAX->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{
             p.LabelFaxNum, p.EditFaxNum, p.BitBtnFaxNumAdd, p.BitBtnFaxNumEdit, p.BitBtnFaxNumDel,
             p.LabelFaxNumList, p.ListBoxFaxNum, p.BitBtnFaxNumUp, p.BitBtnFaxNumDown, p.LabelFaxIdent,
             p.EditFaxIdent, p.LabelFaxComment, p.EditFaxComment, p.LabelFaxNbImg, p.SpinEditFaxNbImg,
             p.LabelFaxPort, p.ComboBoxFaxPort, p.LabelFaxDevice, p.EditFaxDevice, p.LabelFaxDialType,
             p.ComboBoxFaxDialType, p.LabelFaxFlowControl, p.ComboBoxFaxFlowControl, p.LabelFaxInitModem,
             p.EditFaxModemInitStr, p.ComboBoxFaxRes, p.LabelFaxPrefix, p.EditFaxPrefix, p.LabelFaxAttempt,
             p.SpinEditFaxAttempt, p.LabelFaxRetryDelay, p.SpinEditFaxRetryDelay, p.BitBtnModemEdit})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    p.setTrialRunning(false);
    p.setTestButtonRunning(false);
    EXPECT_EQ(p.BitBtnTestFAX->text(), "&Test");
    EXPECT_TRUE(p.EditFaxIdent->isEnabled());
    EXPECT_TRUE(p.ComboBoxFaxPort->isEnabled());
    EXPECT_TRUE(p.EditFaxDevice->isEnabled());
    EXPECT_TRUE(p.ListBoxFaxNum->isEnabled());
    EXPECT_TRUE(p.EditFaxNum->isEnabled());
    // The number buttons follow the list again.
    EXPECT_TRUE(p.BitBtnFaxNumUp->isEnabled());
    EXPECT_FALSE(p.BitBtnFaxNumDown->isEnabled());
    // Add stays off because the number field is empty.
    EXPECT_FALSE(p.BitBtnFaxNumAdd->isEnabled());
    EXPECT_TRUE(p.BitBtnTestFAX->isEnabled());
}

TEST_F(FaxPage, TestButtonAsksForTheTrial)
{
    writeFile(files[SettingsFile::FaxNumbers], "111");
    // The trial really starts: on no serial device of this machine.
    writeSetup(SettingsFile::Fax, {{"Device", dir.file("no-modem").string()}});
    open();
    // testRequested must fire exactly once for the click.
    QSignalSpy spy(&page(), &PageFax::testRequested);
    page().BitBtnTestFAX->click();
    EXPECT_EQ(spy.count(), 1);
}

// "Property of Modem" opens the device's kernel entry with the desktop's
// opener, or says what it would have opened.
class ModemProperty : public FaxPage {
protected:
    // Builds a small dev and sys tree in the test folder: ttyACM7 with a kernel device entry and a
    // serial link to it, ttyUSB9 with none; plus two shell openers, one writing its arguments to
    // opened.txt, one exiting with status 3.
    void SetUp() override
    {
        std::filesystem::create_directories(dir.file("dev/serial"));
        writeFile(dir.file("dev/ttyACM7"), "");
        std::filesystem::create_directories(dir.file("sys/ttyACM7/device"));
        std::filesystem::create_symlink(dir.file("dev/ttyACM7"), dir.file("dev/serial/usb-modem"));
        writeFile(dir.file("dev/ttyUSB9"), "");
        opened = dir.file("opened.txt").string();
        writeOpener("opener", "echo \"$@\" > '" + opened + "'\n");
        writeOpener("failing", "exit 3\n");
        open();
        // The page looks up kernel entries under the test's sys folder, and the form's shell
        // service runs the recording opener.
        page().setSysClassTtyDir(QString::fromStdString(dir.file("sys").string()));
        form->services().shell = ShellOpener(dir.file("opener").string());
        // Boxes shown while opening are dropped, so each test counts only its own.
        boxes.clear();
    }

    void writeOpener(const std::string& name, const std::string& body)
    {
        // Each opener is a shell script made executable with mode 0755.
        writeFile(dir.file(name), "#!/bin/sh\n" + body);
        ::chmod(dir.file(name).c_str(), 0755);
    }

    void openFor(const std::string& device)
    {
        // Types the device path and clicks the modem property button.
        page().EditFaxDevice->setText(QString::fromStdString(device));
        page().BitBtnModemEdit->click();
    }

    // File the recording opener writes its arguments to.
    std::string opened;
};

TEST_F(ModemProperty, OpensTheKernelEntryOfTheDeviceOrItsLink)
{
    // Expected argument: the resolved path of ttyACM7's kernel device entry.
    const std::string entry = std::filesystem::canonical(dir.file("sys/ttyACM7/device")).string();
    for (const char* device : {"dev/ttyACM7", "dev/serial/usb-modem"}) {
        // The record is removed before each device, so a leftover one cannot make the check pass.
        std::filesystem::remove(opened);
        openFor(dir.file(device).string());
        EXPECT_TRUE(boxes.empty()) << device;
        EXPECT_EQ(readFile(opened), entry + "\n") << device;
    }
}

TEST_F(ModemProperty, SaysWhatItWouldOpenWhenThereIsNothingToShow)
{
    // ttyACM8 has neither a device file nor a kernel entry; an information box names the entry
    // path it looked for.
    openFor(dir.file("dev/ttyACM8").string());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, static_cast<int>(BoxIcon::Information));
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Property of Modem:\r")));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("ttyACM8\rnot found !")));
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(dir.file("sys/ttyACM8/device").string())));

    // ttyUSB9 exists but has no kernel entry, so it is reported unknown and the opener never runs.
    openFor(dir.file("dev/ttyUSB9").string());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("is not a serial device known to the system.")));
    EXPECT_FALSE(std::filesystem::exists(opened));
}

TEST_F(ModemProperty, AFailingOpenerIsShownAsAnError)
{
    // Swaps in the script that exits with 3; its failure must appear as an error box.
    form->services().shell = ShellOpener(dir.file("failing").string());
    openFor(dir.file("dev/ttyACM7").string());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, static_cast<int>(BoxIcon::Error));
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Error31 on open request")));
}

} // namespace
} // namespace orv::test
