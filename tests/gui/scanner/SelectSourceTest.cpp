// The source chooser: the cameras found, a typed network address tested
// before it is kept, "Driver" stored through the settings writer.
#include "TempDir.h"

#include "core/settings/ProfileFile.h"
#include "gui/scanner/TFormSelectSource.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace orv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct SelectSourceTest : ::testing::Test {
    test::TempDir dir;
    std::string paramFile = dir.file("Orv_PARAM.DAT").string();
    std::string camera = dir.file("video0").string(); // stands for /dev/video0
    std::vector<std::string> probed;
    bool probeAnswer = false;

    void SetUp() override
    {
        dir.write("Orv_PARAM.DAT", "[Setup]\r\nSensibility=70\r\nDriver=\r\n; kept\r\n");
        dir.write("video0", "");
    }
    SourceChooserServices services()
    {
        SourceChooserServices s;
        s.listCameras = [this] { return std::vector<CameraChoice>{{"USB Camera", camera}}; };
        s.probe = [this](const std::string& source, std::chrono::milliseconds, const StopEvent&, std::string& reason) {
            probed.push_back(source);
            reason = "no answer from " + source;
            return probeAnswer;
        };
        s.limit = 200ms;
        return s;
    }
    std::string driver() const { return ProfileFile::load(paramFile).value("Setup", "Driver").value_or(""); }
    static QString message(TFormSelectSource& form) { return form.findChild<QLabel*>("LabelMessage")->text(); }
};

TEST_F(SelectSourceTest, ACameraOfTheListIsStoredAsDriverAndTheOtherLinesStay)
{
    TFormSelectSource form(services(), paramFile, "");
    auto* list = form.findChild<QListWidget*>("ListBoxCameras");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), "USB Camera (" + camera + ")");
    list->setCurrentRow(0);
    form.ButtonOkClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.chosen(), camera);
    EXPECT_EQ(driver(), camera);
    EXPECT_EQ(dir.read("Orv_PARAM.DAT"), "[Setup]\r\nSensibility=70\r\nDriver=" + camera + "\r\n; kept\r\n");
    EXPECT_TRUE(probed.empty()) << "a listed device needs no network test";
}

TEST_F(SelectSourceTest, BadChoicesSayWhyAndStoreNothing)
{
    const std::string before = dir.read("Orv_PARAM.DAT");
    {
        // The device went while the chooser was open.
        TFormSelectSource form(services(), paramFile, "");
        form.findChild<QListWidget*>("ListBoxCameras")->setCurrentRow(0);
        fs::remove(camera);
        form.ButtonOkClick();
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_TRUE(message(form).contains("is no longer there")) << message(form).toStdString();
        dir.write("video0", "");
    }
    {
        // A folder that refuses the write: said, the file as it was.
        const std::string refusing = (dir.path() / "notafolder" / "Orv_PARAM.DAT").string();
        dir.write("notafolder", "a file where the folder should be");
        TFormSelectSource form(services(), refusing, "");
        form.findChild<QListWidget*>("ListBoxCameras")->setCurrentRow(0);
        form.ButtonOkClick();
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_TRUE(message(form).startsWith("The choice cannot be stored: ")) << message(form).toStdString();
        EXPECT_EQ(dir.read("notafolder"), "a file where the folder should be");
    }
    {
        // An address that gives no picture within the limit.
        TFormSelectSource form(services(), paramFile, "");
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        auto* edit = form.findChild<QLineEdit*>("EditAddress");
        edit->setFocus();
        QTest::keyClicks(edit, "rtsp://admin:hunter2@192.0.2.1/live");
        form.findChild<QListWidget*>("ListBoxCameras")->setFocus();
        EXPECT_EQ(edit->text(), "rtsp://admin:****@192.0.2.1/live") << "the password is masked";
        form.ButtonOkClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.testing(); }, 5000));
        EXPECT_EQ(probed, (std::vector<std::string>{"rtsp://admin:hunter2@192.0.2.1/live"}));
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_TRUE(message(form).startsWith("No picture from rtsp://admin:****@192.0.2.1/live within 1 s: "))
            << message(form).toStdString();
        EXPECT_FALSE(message(form).contains("hunter2"));
    }
    EXPECT_EQ(dir.read("Orv_PARAM.DAT"), before);
}

TEST_F(SelectSourceTest, ANetworkCameraThatGivesAPictureIsStoredKeptFromOthers)
{
    probeAnswer = true;
    TFormSelectSource form(services(), paramFile, "");
    form.show();
    auto* edit = form.findChild<QLineEdit*>("EditAddress");
    edit->setFocus();
    QTest::keyClicks(edit, "http://admin:hunter2@192.0.2.1/video.mjpg");
    form.ButtonOkClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.result() == QDialog::Accepted; }, 5000));
    EXPECT_EQ(driver(), "http://admin:hunter2@192.0.2.1/video.mjpg");
    struct stat st{};
    ASSERT_EQ(::stat(paramFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "a password in the file: nothing for others";

    // Opened again, the stored address shows masked and is kept as it is.
    TFormSelectSource again(services(), paramFile, driver());
    EXPECT_EQ(again.findChild<QLineEdit*>("EditAddress")->text(), "http://admin:****@192.0.2.1/video.mjpg");
    EXPECT_EQ(again.address(), "http://admin:hunter2@192.0.2.1/video.mjpg");
}

} // namespace
} // namespace orv
