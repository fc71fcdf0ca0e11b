/*
 * Builds the log page: a check box that turns the activity log on, and a framed grid of seven
 * buttons that each open one activity's logfile. Each button carries a tag from 1 to 7, and its
 * click passes that tag to ViewActivityLog. ViewActivityLog looks the path up in the form's file
 * set, warns when no such file exists, and otherwise hands the path to the form's services to open
 * as text. Toggling the check box only reports a change to the form.
 */
#include "PageLog.h"

#include "AppMessageBox.h"
#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "TFormOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

PageLog::PageLog(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetLog"));
    setHelpNumber(this, 41800);

    CheckBoxLogFile = named(new QCheckBox(QStringLiteral("&Create logfile of activities"), this), "CheckBoxLogFile");
    CheckBoxLogFile->setChecked(true);
    setHint(CheckBoxLogFile, QStringLiteral("Create logfile for connection"));
    setHelpNumber(CheckBoxLogFile, 41270);

    LabelLog = named(new QLabel(QStringLiteral("View file:"), this), "LabelLog");
    BevelLog = named(new QFrame(this), "BevelLog");
    BevelLog->setFrameShape(QFrame::StyledPanel);

    struct Viewer {
        QPushButton** button;
        const char* name;
        const char* caption;
        int tag;
    };
    // One row per viewer: where the created button is stored, its object name, its caption and its
    // tag. The tag both places the button in the grid and picks its logfile.
    const Viewer viewers[] = {
        {&ButtonSOUNDLog, "ButtonSOUNDLog", "&1 - Alarm Sound", 1},
        {&ButtonWINEXECLog, "ButtonWINEXECLog", "&2 - Program", 2},
        {&ButtonSMTPLog, "ButtonSMTPLog", "&3 - E-mail", 3},
        {&ButtonFTPLog, "ButtonFTPLog", "&4 - FTP", 4},
        {&ButtonRASLog, "ButtonRASLog", "&5 - Connect Modem", 5},
        {&ButtonFAXLog, "ButtonFAXLog", "&6 - Fax", 6},
        {&ButtonSCANLog, "ButtonSCANLog", "&7 - Scanner", 7},
    };
    auto* buttons = new QGridLayout(BevelLog);
    for (const auto& v : viewers) {
        auto* b = named(new QPushButton(QString::fromUtf8(v.caption), BevelLog), v.name);
        b->setProperty("tag", v.tag);
        setHint(b, QStringLiteral("View logfile"));
        setHelpNumber(b, 6000);
        connect(b, &QPushButton::clicked, this, [this, tag = v.tag] { ViewActivityLog(tag); });
        // Three rows, filled column by column: tag 4 lands at row 0, column 1, and tag 7 at row 0,
        // column 2.
        buttons->addWidget(b, (v.tag - 1) % 3, (v.tag - 1) / 3);
        *v.button = b;
    }

    auto* column = new QVBoxLayout(this);
    column->addWidget(CheckBoxLogFile);
    column->addSpacing(8);
    column->addWidget(LabelLog);
    column->addWidget(BevelLog);
    column->addStretch(1);

    connect(CheckBoxLogFile, &QCheckBox::toggled, this, [this] { m_form.AControlChange(); });
}

void PageLog::ViewActivityLog(int tag)
{
    const SettingsFileSet& f = m_form.files();
    std::string path;
    // Tags outside 1 to 7 fall to the default case and return without any message.
    switch (tag) {
    case 1: path = f.soundLog(); break;
    case 2: path = f.exeLog(); break;
    case 3: path = f[SettingsFile::SmtpLog]; break;
    case 4: path = f.ftpLog(); break;
    case 5: path = f[SettingsFile::RasLog]; break;
    case 6: path = f.faxLog(); break;
    case 7: path = f.scanLog(); break;
    default: return;
    }
    const QString shown = QString::fromStdString(path);
    // Only an existing regular file is opened; a missing path or a folder gets a beep and the
    // warning, which puts the path between "\r" separators.
    if (!QFileInfo(shown).isFile()) {
        QApplication::beep();
        m_form.messageBox(QStringLiteral("Logfile: \r") + shown + QStringLiteral("\rnot found !\rNo logfile was created."),
                          static_cast<int>(BoxIcon::Warning), static_cast<int>(BoxButtons::Ok));
        return;
    }
    // The std::string path is passed rather than the QString shown; a false return means the file
    // could not be opened.
    if (!m_form.services().openTextFile(path))
        m_form.messageBox(QStringLiteral("Unable to open logfile:\r") + shown, static_cast<int>(BoxIcon::Warning),
                          static_cast<int>(BoxButtons::Ok));
}

} // namespace orv
