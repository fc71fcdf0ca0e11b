// Texts from files written on Windows, through the real dialog: shown as
// Windows-1252, written back byte for byte unless the user edits them.
#include "DialogFixture.h"

#include "core/settings/PasswordCodec.h"
#include "core/settings/ProfileFile.h"
#include "gui/PageConnection.h"
#include "gui/PageEmail.h"
#include "gui/PageFtp.h"
#include "gui/SettingsText.h"

#include <QLineEdit>

namespace orv {
namespace {

using test::DialogFixture;

// A valid UTF-8 input passes through unchanged; an input that is not valid UTF-8 is read as
// Windows-1252 throughout. toSettingsText then writes UTF-8, so a round trip of legacy bytes does
// not give the same bytes back.
TEST(SettingsText, ShowsUtf8AsItIsAndOtherBytesAsWindows1252)
{
    EXPECT_EQ(fromSettingsText("Cam\xC3\xA9ra"), QString::fromUtf8("Cam\xC3\xA9ra"));
    EXPECT_EQ(fromSettingsText("Cam\xE9ra \x80 \x81"), QString::fromUtf8("Cam\xC3\xA9ra \xE2\x82\xAC \xC2\x81"));
    EXPECT_EQ(toSettingsText(fromSettingsText("Cam\xE9ra")), "Cam\xC3\xA9ra");
}

class MigratedFiles : public DialogFixture {
protected:
    // Reads one key of the [Setup] section of a file in the fixture's folder, as the saved file
    // now holds it.
    std::optional<std::string> stored(const char* file, const char* key) const
    {
        return ProfileFile::load(dir.file(file)).value("Setup", key);
    }
};

TEST_F(MigratedFiles, UnchangedTextsAndPasswordsKeepTheirBytesAndEditedOnesBecomeUtf8)
{
    // The expected stored passwords are built with a default ScrambleKey, so they only match if
    // the dialog encodes with the same key.
    const ScrambleKey key;
    const std::string ftpPassword = EncodePassword("s\xE9same", key);
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nSubject=Alarme cam\xE9ra\r\nTo=\xE9t\xE9@example.com\r\n");
    dir.write("Orv_FTP.DAT", "[Setup]\r\nPassword=" + ftpPassword + "\r\n");
    // This value was not made by EncodePassword: the test expects an empty field, and the raw text
    // is kept as long as the field is left alone.
    dir.write("Orv_NET.DAT", "[Setup]\r\nSocksPassword=not stored by us\r\n");

    auto& form = open();
    EXPECT_EQ(form.pageEmail()->EditSubject->text(), QString::fromUtf8("Alarme cam\xC3\xA9ra"));
    EXPECT_EQ(form.pageFtp()->EditPasswordFTP->text(), QString::fromUtf8("s\xC3\xA9same"));
    EXPECT_EQ(form.pageConnection()->EditSocksPassword->text(), QString());
    // First save with nothing edited: every value, legacy bytes included, must come back exactly
    // as it was read.
    ASSERT_TRUE(form.SaveSettings());
    EXPECT_EQ(stored("Orv_SMTP.DAT", "Subject"), "Alarme cam\xE9ra");
    EXPECT_EQ(stored("Orv_SMTP.DAT", "To"), "\xE9t\xE9@example.com");
    EXPECT_EQ(stored("Orv_FTP.DAT", "Password"), ftpPassword);
    EXPECT_EQ(stored("Orv_NET.DAT", "SocksPassword"), "not stored by us");

    // Only the subject and the SOCKS password are edited: the subject is then stored as UTF-8,
    // `To` keeps its legacy bytes, and the typed password is stored encoded.
    form.pageEmail()->EditSubject->setText(QString::fromUtf8("Alarme cam\xC3\xA9ra 2"));
    form.pageConnection()->EditSocksPassword->setText(QStringLiteral("typed"));
    ASSERT_TRUE(form.SaveSettings());
    EXPECT_EQ(stored("Orv_SMTP.DAT", "Subject"), "Alarme cam\xC3\xA9ra 2");
    EXPECT_EQ(stored("Orv_SMTP.DAT", "To"), "\xE9t\xE9@example.com");
    EXPECT_EQ(stored("Orv_NET.DAT", "SocksPassword"), EncodePassword("typed", key));
    // Reopening reads the encoded password back into the field as the typed text.
    EXPECT_EQ(reopen().pageConnection()->EditSocksPassword->text(), QStringLiteral("typed"));
}

} // namespace
} // namespace orv
