/*
 * Builds the "Alarm" options page: one grid row per detection action (beep with sound file,
 * program, e-mail, FTP, fax), each with its status picture, switch check box and option line, and
 * for the last four a lock button at the right. load and save copy the controls to and from
 * AlerteSettings. Control changes go to the owning TFormOptions: most through AControlChange,
 * while the beep, sound-file and limit controls go through handlers that also set which controls
 * are enabled and call SetModified. Lock buttons show or hide the matching page of the form, and
 * the e-mail and FTP locks also have the form recheck its connection page.
 */
#include "PageAlarm.h"

#include "ActionImages.h"
#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "PageEmail.h"
#include "PageFax.h"
#include "PageFtp.h"
#include "PageProgram.h"
#include "TFormOptions.h"

#include <QBitmap>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// Makes a lock icon from glyph index: lockGlyph gives the picture, and its mask is built from the
// pixels matching the bottom-left pixel's colour. lockClicked uses glyph 0 for a pressed lock and
// glyph 1 for a released one.
QIcon glyphIcon(int index)
{
    const QImage image = lockGlyph(index);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, image.height() - 1), Qt::MaskInColor)));
    return QIcon(pixmap);
}

// Lock buttons start released with glyph 1, the same glyph lockClicked sets on release, so a new
// button and one toggled back look alike. Every lock shares help number 41700.
QToolButton* lockButton(QWidget* parent, const char* name, const QString& hint)
{
    auto* b = named(new QToolButton(parent), name);
    b->setCheckable(true);
    b->setIcon(glyphIcon(1));
    b->setAutoRaise(false);
    setHint(b, hint);
    setHelpNumber(b, 41700);
    return b;
}

// A status picture from the action image table, carrying the help number of the action it stands
// beside.
StatusImage* image(QWidget* parent, const char* name, int index, int help)
{
    auto* i = named(new StatusImage(actionImage(index), parent), name);
    setHelpNumber(i, help);
    return i;
}

} // namespace

// Creates every control parented to this page, then lays them out, then connects them; because
// connections come last, the initial setChecked and setEnabled calls reach no handler. The form is
// held by reference and must outlive the page.
PageAlarm::PageAlarm(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetAlerte"));
    // A negative help number makes the page ask for a full help topic rather than a popup.
    setHelpNumber(this, -41200);

    LabelExecute = named(new QLabel(QStringLiteral("Execute on detection:"), this), "LabelExecute");

    // Sound.
    PaintBoxBip = image(this, "PaintBoxBip", 0, 41210);
    CheckBoxBip = named(new QCheckBox(QStringLiteral("&Alarm"), this), "CheckBoxBip");
    // Checked before any handler is connected, so the sound controls' enabled state matches this
    // box only once load calls CheckBoxBipClick.
    CheckBoxBip->setChecked(true);
    setHint(CheckBoxBip, QStringLiteral("Beep"));
    setHelpNumber(CheckBoxBip, 41210);
    FilenameEditSound = named(new FilenameEdit(FilenameEdit::Kind::File, this), "FilenameEditSound");
    FilenameEditSound->setDialogTitle(QStringLiteral("Select..."));
    FilenameEditSound->setFilter(QStringLiteral("Sound file (*.wav)"));
    setHint(FilenameEditSound, QStringLiteral("Sound file to play"));
    setHint(FilenameEditSound->lineEdit(), QStringLiteral("Sound file to play"));
    setHelpNumber(FilenameEditSound, 41214);
    BitBtnTestSOUND = named(new QPushButton(QStringLiteral("Pla&y"), this), "BitBtnTestSOUND");
    // Starts disabled; CheckBoxBipClick later sets it from the beep box.
    BitBtnTestSOUND->setEnabled(false);
    setHelpNumber(BitBtnTestSOUND, 41216);
    CheckBoxSoundLoop = named(new QCheckBox(QStringLiteral("Play in &loop"), this), "CheckBoxSoundLoop");
    CheckBoxSoundLoop->setChecked(true);
    setHint(CheckBoxSoundLoop, QStringLiteral("Alarm repeatedly"));
    setHelpNumber(CheckBoxSoundLoop, 41212);

    // Program.
    PaintBoxWinExec = image(this, "PaintBoxWinExec", 1, 41220);
    CheckBoxWinExec = named(new QCheckBox(QStringLiteral("&Program (not tested)"), this), "CheckBoxWinExec");
    // The program, e-mail, FTP and fax switches start disabled, and no code on this page enables
    // them.
    CheckBoxWinExec->setEnabled(false);
    setHint(CheckBoxWinExec, QStringLiteral("Run program"));
    setHelpNumber(CheckBoxWinExec, 41220);
    CheckBoxWinExecWait = named(
        new QCheckBox(QStringLiteral("&Wait till the End of program before a new instance"), this), "CheckBoxWinExecWait");
    CheckBoxWinExecWait->setChecked(true);
    setHelpNumber(CheckBoxWinExecWait, 41230);
    SpeedButtonWinExecLock =
        lockButton(this, "SpeedButtonWinExecLock", QStringLiteral("Show / hide \"Execute\" page"));

    // E-mail.
    PaintBoxSMTP = image(this, "PaintBoxSMTP", 2, 41240);
    CheckBoxSMTP = named(new QCheckBox(QStringLiteral("Send an &E-mail (not tested)"), this), "CheckBoxSMTP");
    CheckBoxSMTP->setEnabled(false);
    setHint(CheckBoxSMTP, QStringLiteral("Send E-mail"));
    setHelpNumber(CheckBoxSMTP, 41240);
    CheckBoxLimiteSMTP = named(new QCheckBox(QStringLiteral("&Restrict E-mail to:"), this), "CheckBoxLimiteSMTP");
    // The limit box starts disabled; its spin box is enabled by load from the stored flag, and
    // later by CheckBoxLimiteSMTPClick, which also requires smtpTested.
    CheckBoxLimiteSMTP->setEnabled(false);
    setHelpNumber(CheckBoxLimiteSMTP, 41250);
    SpinEditLimiteSMTP = spin(this, "SpinEditLimiteSMTP", 1, 50, 1, QStringLiteral("Max E-mail"), 41250);
    SpinEditLimiteSMTP->setEnabled(false);
    LabelFrequenceSMTP = named(new QLabel(QStringLiteral("Sen&d frequency:"), this), "LabelFrequenceSMTP");
    SpinEditFrequenceSMTP =
        spin(this, "SpinEditFrequenceSMTP", 1, 120, 30, QStringLiteral("Send e-mail every n minutes"), 41255, 5);
    // The label's mnemonic moves focus to the frequency spin box.
    LabelFrequenceSMTP->setBuddy(SpinEditFrequenceSMTP);
    SpeedButtonSMTPLock = lockButton(this, "SpeedButtonSMTPLock", QStringLiteral("Show / hide \"E-mail\" page"));

    // FTP.
    PaintBoxFTP = image(this, "PaintBoxFTP", 3, 41260);
    CheckBoxFTP = named(new QCheckBox(QStringLiteral("Transfer by &FTP (not tested)"), this), "CheckBoxFTP");
    CheckBoxFTP->setEnabled(false);
    setHint(CheckBoxFTP, QStringLiteral("Send pictures to a web site"));
    setHelpNumber(CheckBoxFTP, 41260);
    LabelFrequenceFTP = named(new QLabel(QStringLiteral("Send fre&quency:"), this), "LabelFrequenceFTP");
    SpinEditFrequenceFTP = spin(this, "SpinEditFrequenceFTP", 1, 120, 10, QString(), 41265, 5);
    LabelFrequenceFTP->setBuddy(SpinEditFrequenceFTP);
    SpeedButtonFTPLock = lockButton(this, "SpeedButtonFTPLock", QStringLiteral("Show / hide \"FTP\" page"));

    // Fax.
    PaintBoxFAX = image(this, "PaintBoxFAX", 4, 41260);
    CheckBoxFAX = named(new QCheckBox(QStringLiteral("Send by FA&X (not tested)"), this), "CheckBoxFAX");
    CheckBoxFAX->setEnabled(false);
    setHint(CheckBoxFAX, QStringLiteral("Envoi les images par Fax"));
    setHelpNumber(CheckBoxFAX, 41270);
    CheckBoxLimiteFAX = named(new QCheckBox(QStringLiteral("Re&strict Fax to:"), this), "CheckBoxLimiteFAX");
    CheckBoxLimiteFAX->setEnabled(false);
    setHelpNumber(CheckBoxLimiteFAX, 41275);
    SpinEditLimiteFAX = spin(this, "SpinEditLimiteFAX", 1, 100, 1, QStringLiteral("Max Fax"), 41275);
    SpinEditLimiteFAX->setEnabled(false);
    LabelFrequenceFAX = named(new QLabel(QStringLiteral("Send frequenc&y:"), this), "LabelFrequenceFAX");
    SpinEditFrequenceFAX =
        spin(this, "SpinEditFrequenceFAX", 10, 120, 30, QStringLiteral("Send fax every n minutes"), 41276, 5);
    LabelFrequenceFAX->setBuddy(SpinEditFrequenceFAX);
    SpeedButtonFAXLock =
        lockButton(this, "SpeedButtonFAXLock", QStringLiteral("Affiche / masque la page \"FAX\""));
    CheckBoxSameDevice = named(
        new QCheckBox(QStringLiteral("&I use the same device (modem) for Internet and fax"), this), "CheckBoxSameDevice");
    CheckBoxSameDevice->setChecked(true);
    setHelpNumber(CheckBoxSameDevice, 41280);

    // One row per action: picture, switch, its options, lock at the right.
    auto* grid = new QGridLayout;
    // Column 2 takes the spare width, which pushes the lock buttons in column 3 to the right edge;
    // switches span columns 1 and 2.
    grid->setColumnStretch(2, 1);
    int row = 0;
    // Adds an action row and advances the shared row counter; the lambdas capture grid and row by
    // reference, so rows are numbered in call order.
    const auto action = [&](QWidget* picture, QWidget* box, QToolButton* lock) {
        grid->addWidget(picture, row, 0, Qt::AlignVCenter);
        grid->addWidget(box, row, 1, 1, 2);
        if (lock)
            grid->addWidget(lock, row, 3);
        ++row;
    };
    // Option rows span columns 1 to 3, below the switch and reaching under the lock column.
    const auto option = [&](QLayout* layout) {
        grid->addLayout(layout, row, 1, 1, 3);
        ++row;
    };
    // Builds an option line indented 20 px, with a trailing stretch that keeps its controls at the
    // left.
    const auto line = [](std::initializer_list<QWidget*> widgets) {
        auto* l = new QHBoxLayout;
        l->setContentsMargins(20, 0, 0, 0);
        for (QWidget* w : widgets)
            l->addWidget(w);
        l->addStretch(1);
        return l;
    };

    action(PaintBoxBip, CheckBoxBip, nullptr);
    // Built by hand instead of with line so the file field gets stretch 1 and fills the width,
    // with no trailing stretch.
    auto* soundLine = new QHBoxLayout;
    soundLine->setContentsMargins(20, 0, 0, 0);
    soundLine->addWidget(FilenameEditSound, 1);
    soundLine->addWidget(BitBtnTestSOUND);
    option(soundLine);
    option(line({CheckBoxSoundLoop}));
    action(PaintBoxWinExec, CheckBoxWinExec, SpeedButtonWinExecLock);
    option(line({CheckBoxWinExecWait}));
    action(PaintBoxSMTP, CheckBoxSMTP, SpeedButtonSMTPLock);
    option(line({CheckBoxLimiteSMTP, SpinEditLimiteSMTP, LabelFrequenceSMTP, SpinEditFrequenceSMTP}));
    action(PaintBoxFTP, CheckBoxFTP, SpeedButtonFTPLock);
    option(line({LabelFrequenceFTP, SpinEditFrequenceFTP}));
    action(PaintBoxFAX, CheckBoxFAX, SpeedButtonFAXLock);
    option(line({CheckBoxLimiteFAX, SpinEditLimiteFAX, LabelFrequenceFAX, SpinEditFrequenceFAX}));

    // The heading label comes first, then the grid, then the same-device box; the final stretch
    // keeps everything at the top.
    auto* column = new QVBoxLayout(this);
    column->addWidget(LabelExecute);
    column->addLayout(grid);
    column->addSpacing(6);
    column->addWidget(CheckBoxSameDevice);
    column->addStretch(1);

    // Plain controls only tell the form that something changed; boxes that govern other controls
    // get their own handlers below.
    const auto changed = [this] { m_form.AControlChange(); };
    connect(CheckBoxBip, &QCheckBox::toggled, this, &PageAlarm::CheckBoxBipClick);
    connect(FilenameEditSound, &FilenameEdit::textChanged, this, &PageAlarm::FilenameEditSoundChange);
    for (QCheckBox* box : {CheckBoxSoundLoop, CheckBoxWinExec, CheckBoxWinExecWait, CheckBoxSMTP, CheckBoxFTP,
                           CheckBoxFAX, CheckBoxSameDevice})
        connect(box, &QCheckBox::toggled, this, changed);
    for (QSpinBox* s : {SpinEditLimiteSMTP, SpinEditFrequenceSMTP, SpinEditFrequenceFTP, SpinEditLimiteFAX,
                        SpinEditFrequenceFAX})
        connect(s, &QSpinBox::valueChanged, this, changed);
    connect(CheckBoxLimiteSMTP, &QCheckBox::toggled, this, &PageAlarm::CheckBoxLimiteSMTPClick);
    connect(CheckBoxLimiteFAX, &QCheckBox::toggled, this, &PageAlarm::CheckBoxLimiteFAXClick);
    connect(SpeedButtonWinExecLock, &QToolButton::toggled, this, &PageAlarm::SpeedButtonWinExecLockClick);
    connect(SpeedButtonSMTPLock, &QToolButton::toggled, this, &PageAlarm::SpeedButtonSMTPLockClick);
    connect(SpeedButtonFTPLock, &QToolButton::toggled, this, &PageAlarm::SpeedButtonFTPLockClick);
    connect(SpeedButtonFAXLock, &QToolButton::toggled, this, &PageAlarm::SpeedButtonFAXLockClick);
}

void PageAlarm::load(const AlerteSettings& s)
{
    // setChecked emits toggled only when the state changes, so CheckBoxBipClick is called directly
    // to make the sound controls' enabled state match the stored flag in every case.
    CheckBoxBip->setChecked(s.beep);
    CheckBoxBipClick();
    const QString wav = fromSettingsText(s.wav);
    // A stored name that is not an existing file, including the default-sound text that save may
    // have written, takes the else branch: the field is emptied and refilled with that text, and
    // browsing starts in the program folder.
    if (QFileInfo(wav).isFile()) {
        FilenameEditSound->setText(wav);
        FilenameEditSound->setInitialDir(QFileInfo(wav).absolutePath());
    } else {
        FilenameEditSound->setText(QString());
        FilenameEditSoundChange(); // shows "Default sound" even when already empty
        FilenameEditSound->setInitialDir(QString::fromStdString(m_form.files().programDir()));
    }
    CheckBoxSoundLoop->setChecked(s.loop);
    CheckBoxWinExec->setChecked(s.program);
    CheckBoxWinExecWait->setChecked(s.wait);
    CheckBoxSMTP->setChecked(s.email);
    CheckBoxLimiteSMTP->setChecked(s.limit);
    // Until the e-mail test result is applied, only the box counts.
    SpinEditLimiteSMTP->setEnabled(s.limit);
    SpinEditLimiteSMTP->setValue(s.maxEmail);
    SpinEditFrequenceSMTP->setValue(s.lapsEmail);
    CheckBoxFTP->setChecked(s.ftp);
    SpinEditFrequenceFTP->setValue(s.lapsFtp);
    CheckBoxFAX->setChecked(s.fax);
    CheckBoxLimiteFAX->setChecked(s.limiteFax);
    SpinEditLimiteFAX->setEnabled(s.limiteFax);
    SpinEditLimiteFAX->setValue(s.maxFax);
    SpinEditFrequenceFAX->setValue(s.lapsFax);
    CheckBoxSameDevice->setChecked(s.device);
}

void PageAlarm::save(AlerteSettings& s) const
{
    s.beep = CheckBoxBip->isChecked();
    // The field text is stored as it stands, so with no file chosen this is the default-sound
    // text.
    s.wav = toSettingsText(FilenameEditSound->text());
    s.loop = CheckBoxSoundLoop->isChecked();
    s.program = CheckBoxWinExec->isChecked();
    s.wait = CheckBoxWinExecWait->isChecked();
    s.email = CheckBoxSMTP->isChecked();
    s.limit = CheckBoxLimiteSMTP->isChecked();
    s.maxEmail = SpinEditLimiteSMTP->value();
    s.lapsEmail = SpinEditFrequenceSMTP->value();
    s.ftp = CheckBoxFTP->isChecked();
    s.lapsFtp = SpinEditFrequenceFTP->value();
    s.fax = CheckBoxFAX->isChecked();
    s.limiteFax = CheckBoxLimiteFAX->isChecked();
    s.maxFax = SpinEditLimiteFAX->value();
    s.lapsFax = SpinEditFrequenceFAX->value();
    s.device = CheckBoxSameDevice->isChecked();
}

// Enables or disables the file field, play button and loop box together from the beep box, and
// marks the form modified.
void PageAlarm::CheckBoxBipClick()
{
    const bool on = CheckBoxBip->isChecked();
    FilenameEditSound->setEnabled(on);
    BitBtnTestSOUND->setEnabled(on);
    CheckBoxSoundLoop->setEnabled(on);
    m_form.SetModified(true);
}

void PageAlarm::CheckBoxLimiteSMTPClick()
{
    m_form.SetModified(true);
    // The spin box is usable only when the box is checked and the form reports a passed e-mail
    // test; load, by contrast, looks at the stored flag alone.
    SpinEditLimiteSMTP->setEnabled(CheckBoxLimiteSMTP->isChecked() && m_form.smtpTested());
}

void PageAlarm::CheckBoxLimiteFAXClick()
{
    m_form.SetModified(true);
    // Same rule as for e-mail, using the form's fax test flag.
    SpinEditLimiteFAX->setEnabled(CheckBoxLimiteFAX->isChecked() && m_form.faxTested());
}

void PageAlarm::FilenameEditSoundChange()
{
    // An empty field is refilled with the default-sound text, so it is never left blank; once
    // refilled it is no longer empty, so a repeated call leaves it unchanged.
    if (FilenameEditSound->text().isEmpty())
        FilenameEditSound->setText(QString::fromLatin1(kDefaultSoundText));
    m_form.SetModified(true);
}

void PageAlarm::lockClicked(QToolButton* button, QWidget* page)
{
    // A pressed lock shows glyph 0 and hides the page; a released one shows glyph 1 and shows the
    // page again.
    button->setIcon(glyphIcon(button->isChecked() ? 0 : 1));
    m_form.setPageVisible(page, !button->isChecked());
}

void PageAlarm::SpeedButtonWinExecLockClick()
{
    lockClicked(SpeedButtonWinExecLock, m_form.pageProgram());
    m_form.SetModified(true);
}

void PageAlarm::SpeedButtonSMTPLockClick()
{
    lockClicked(SpeedButtonSMTPLock, m_form.pageEmail());
    // Only the e-mail and FTP locks make the form recompute the connection page's visibility; the
    // program and fax locks do not.
    m_form.updateConnectionPageVisible();
    m_form.SetModified(true);
}

void PageAlarm::SpeedButtonFTPLockClick()
{
    lockClicked(SpeedButtonFTPLock, m_form.pageFtp());
    m_form.updateConnectionPageVisible();
    m_form.SetModified(true);
}

void PageAlarm::SpeedButtonFAXLockClick()
{
    lockClicked(SpeedButtonFAXLock, m_form.pageFax());
    m_form.SetModified(true);
}

} // namespace orv
