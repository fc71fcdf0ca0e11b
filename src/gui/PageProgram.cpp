/*
 * Builds the page for the program to execute: its file, parameters, start folder and window style,
 * with Clear and Test buttons and a result label. load and save copy the fields to and from
 * ProgSettings. Test is enabled only while a program is named, and its click only emits
 * testRequested for a listener to run the trial. Editing the program or start folder marks the
 * form modified and drops any earlier test result through SetWinExecTested(false). setTrialRunning
 * locks the page during a trial and restores the Test button afterwards.
 */
#include "PageProgram.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "TFormOptions.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orv {

PageProgram::PageProgram(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetWINEXEC"));
    setHelpNumber(this, -41300);

    LabelProgram = named(new QLabel(QStringLiteral("&Program to execute:"), this), "LabelProgram");
    FilenameEditProgram = named(new FilenameEdit(FilenameEdit::Kind::File, this), "FilenameEditProgram");
    FilenameEditProgram->setDialogTitle(QStringLiteral("Select..."));
    LabelProgram->setBuddy(FilenameEditProgram);
    setHelpNumber(FilenameEditProgram, 41310);

    LabelParam = named(new QLabel(QStringLiteral("P&arameters:"), this), "LabelParam");
    EditParam = field(this, "EditParam", LabelParam, 41320);
    // Watched so that leaving the parameters field can quote its text.
    EditParam->installEventFilter(this);

    LabelPath = named(new QLabel(QStringLiteral("&Start in folder:"), this), "LabelPath");
    DirectoryEditDirProg = named(new FilenameEdit(FilenameEdit::Kind::Directory, this), "DirectoryEditDirProg");
    DirectoryEditDirProg->setDialogTitle(QStringLiteral("Select folder"));
    LabelPath->setBuddy(DirectoryEditDirProg);
    setHelpNumber(DirectoryEditDirProg, 41330);

    LabelWindowStyle = named(new QLabel(QStringLiteral("&Window style:"), this), "LabelWindowStyle");
    ComboBoxWindowStyle = named(new QComboBox(this), "ComboBoxWindowStyle");
    ComboBoxWindowStyle->addItems({QStringLiteral("Normal"), QStringLiteral("Minimized"), QStringLiteral("Maximized")});
    ComboBoxWindowStyle->setCurrentIndex(0);
    LabelWindowStyle->setBuddy(ComboBoxWindowStyle);
    setHelpNumber(ComboBoxWindowStyle, 41340);

    BitBtnClear = named(new QPushButton(QStringLiteral("&Clear"), this), "BitBtnClear");
    setHelpNumber(BitBtnClear, 6000);
    BitBtnTestWINEXEC = named(new QPushButton(QStringLiteral("&Test"), this), "BitBtnTestWINEXEC");
    // Turned on by updateTestButton once a program is named.
    BitBtnTestWINEXEC->setEnabled(false);
    setHelpNumber(BitBtnTestWINEXEC, 41350);
    LabelWINEXECResult = named(new QLabel(QStringLiteral("Test result: ?"), this), "LabelWINEXECResult");

    auto* fields = new QGridLayout;
    fields->addWidget(LabelProgram, 0, 0, 1, 2);
    fields->addWidget(FilenameEditProgram, 1, 0, 1, 2);
    fields->addWidget(LabelParam, 2, 0, 1, 2);
    fields->addWidget(EditParam, 3, 0, 1, 2);
    fields->addWidget(LabelPath, 4, 0, 1, 2);
    fields->addWidget(DirectoryEditDirProg, 5, 0, 1, 2);
    fields->addWidget(LabelWindowStyle, 6, 0);
    fields->addWidget(ComboBoxWindowStyle, 6, 1, Qt::AlignLeft);
    fields->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnClear);
    buttons->addStretch(1);
    buttons->addWidget(BitBtnTestWINEXEC);

    auto* column = new QVBoxLayout(this);
    column->addLayout(fields);
    column->addSpacing(8);
    column->addLayout(buttons);
    column->addWidget(LabelWINEXECResult);
    column->addStretch(1);

    // The parameters and window style only notify the form; the program and folder fields also
    // invalidate the test.
    const auto changed = [this] { m_form.AControlChange(); };
    connect(FilenameEditProgram, &FilenameEdit::textChanged, this, &PageProgram::FilenameEditProgramChange);
    connect(EditParam, &QLineEdit::textChanged, this, changed);
    connect(DirectoryEditDirProg, &FilenameEdit::textChanged, this, &PageProgram::DirectoryEditDirProgChange);
    connect(ComboBoxWindowStyle, &QComboBox::currentIndexChanged, this, changed);
    connect(BitBtnClear, &QPushButton::clicked, this, &PageProgram::BitBtnClearClick);
    connect(BitBtnTestWINEXEC, &QPushButton::clicked, this, &PageProgram::BitBtnTestWINEXECClick);
}

// Leaving the parameters field runs EditParamExit, and the event then continues to the edit.
bool PageProgram::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditParam && isFieldExit(event))
        EditParamExit();
    return QWidget::eventFilter(watched, event);
}

void PageProgram::load(const ProgSettings& s)
{
    // The loader keeps a program only when its file exists, and a start
    // folder only with a program.
    const QString program = fromSettingsText(s.program);
    const QString programDir = QString::fromStdString(m_form.files().programDir());
    FilenameEditProgram->setText(program);
    // With a program, the browser opens in the program's own folder and the stored start folder is
    // shown. Without one, both fields browse from the file set's program folder and the start
    // folder is emptied.
    if (!program.isEmpty()) {
        FilenameEditProgram->setInitialDir(QFileInfo(program).absolutePath());
        const QString start = fromSettingsText(s.start);
        DirectoryEditDirProg->setText(start);
        DirectoryEditDirProg->setInitialDir(start);
    } else {
        FilenameEditProgram->setInitialDir(programDir);
        DirectoryEditDirProg->setText(QString());
        DirectoryEditDirProg->setInitialDir(programDir);
    }
    EditParam->setText(fromSettingsText(s.parameter));
    ComboBoxWindowStyle->setCurrentIndex(s.window);
    // The program text may have been set to what it already held, so the Test button is set here
    // rather than left to the change handler.
    updateTestButton();
}

void PageProgram::save(ProgSettings& s) const
{
    s.program = toSettingsText(FilenameEditProgram->text());
    s.parameter = toSettingsText(EditParam->text());
    s.start = toSettingsText(DirectoryEditDirProg->text());
    // currentIndex is -1 when nothing is selected; that is stored as 0, "Normal".
    s.window = std::max(0, ComboBoxWindowStyle->currentIndex());
}

// Only the program path, without parameters or start folder.
QString PageProgram::commandText() const { return FilenameEditProgram->text(); }

void PageProgram::updateTestButton() { BitBtnTestWINEXEC->setEnabled(!FilenameEditProgram->text().isEmpty()); }

void PageProgram::FilenameEditProgramChange()
{
    m_form.SetModified(true);
    updateTestButton();
    // A different program makes any earlier test result no longer apply.
    m_form.SetWinExecTested(false);
}

void PageProgram::EditParamExit()
{
    // The text goes through quoteParameter in settings encoding and back. It is written only when
    // quoting changed it, so leaving an already quoted field sends no change to the form.
    const QString quoted = fromSettingsText(quoteParameter(toSettingsText(EditParam->text())));
    if (quoted != EditParam->text())
        EditParam->setText(quoted);
}

void PageProgram::DirectoryEditDirProgChange()
{
    m_form.SetModified(true);
    m_form.SetWinExecTested(false);
}

void PageProgram::BitBtnClearClick()
{
    FilenameEditProgram->setText(QString());
    EditParam->setText(QString());
    DirectoryEditDirProg->setText(QString());
    // Fields that were already empty sent no change: the page is cleared
    // all the same.
    FilenameEditProgramChange();
}

// The page runs nothing itself; the trial belongs to whoever listens to testRequested.
void PageProgram::BitBtnTestWINEXECClick() { emit testRequested(); }

void PageProgram::setTrialRunning(bool running)
{
    // Locks every control except Test and the result label; the Test button is handled just below.
    lockForTrial(this,
                 {LabelProgram, FilenameEditProgram, LabelParam, EditParam, LabelPath, DirectoryEditDirProg,
                  LabelWindowStyle, ComboBoxWindowStyle, BitBtnClear},
                 running);
    // Test stays off during the trial and afterwards follows updateTestButton, which enables it
    // only while a program is named.
    if (running)
        BitBtnTestWINEXEC->setEnabled(false);
    else
        updateTestButton();
}

} // namespace orv
