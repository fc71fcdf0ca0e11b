/*
 * Builds the "Scan" options page, exchanges its controls with a ParamSettings through load and
 * save, and manages the log-in start entry for the scanner. Most controls only report edits to the
 * form's AControlChange, while the start-scan, scheduler and scheduler-edit controls go through
 * handlers that enable dependent controls and mark the form modified. The start-up box is enabled
 * only when a delayed start is ticked or the scheduler is on with at least one period. Its
 * autostart entry is written only on a user click and is reconciled by saveAutoRun. The video
 * driver name cannot be edited here: it is kept from load and written back by save.
 */
#include "PageScan.h"

#include "AppMessageBox.h"
#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "core/platform/Autostart.h"
#include "core/platform/ProgramLocation.h"
#include "core/schedule/TTimeCells.h"
#include "core/settings/UrlPassword.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orv {

namespace {

// The one entry name used for every read, write and delete of the start-up entry, so all of them
// act on the same entry.
constexpr const char* kRunEntryName = "i-Orvalis";

} // namespace

// scannerPath appends the scanner's file name directly to this directory string, so it is fixed
// here once from the running executable's location.
PageScan::PageScan(TFormOptions& form) : QWidget(nullptr), m_form(form), m_executablesDir(locateProgram(runningExecutablePath()).executableDir)
{
    setObjectName(QStringLiteral("TabSheetAnalyse"));
    setHelpNumber(this, -40100);

    LabelLevel = named(new QLabel(QStringLiteral("&Sensibility (%):"), this), "LabelLevel");
    SpinEditLevel = spin(this, "SpinEditLevel", 0, 100, 85, QStringLiteral("% senbility for camera"), 40110);
    LabelLevel->setBuddy(SpinEditLevel);

    LabelDelta = named(new QLabel(QStringLiteral("&Differences:"), this), "LabelDelta");
    SpinEditDelta =
        spin(this, "SpinEditDelta", 0, 100, 5, QStringLiteral("% of difference between 2 pictures"), 40120);
    LabelDelta->setBuddy(SpinEditDelta);

    // The item index is what load and save exchange as sharpness: 0 is Auto, 1 is every point, and
    // so on up to 5 for the "1/16" item.
    RadioGroupStep = named(new RadioGroup(QStringLiteral("&Resolution:"),
                                          {QStringLiteral("Auto"), QStringLiteral("1 (slowest, accurate)"),
                                           QStringLiteral("1/2"), QStringLiteral("1/4"), QStringLiteral("1/8"),
                                           QStringLiteral("1/16 (faster, less accurate)")},
                                          2, this),
                           "RadioGroupStep");
    RadioGroupStep->setItemIndex(0);
    setHint(RadioGroupStep, QStringLiteral("Interval of points to analyse"));
    setHelpNumber(RadioGroupStep, 40130);

    CheckBoxAutoRun = named(new QCheckBox(QStringLiteral("Execute at &Windows startup"), this), "CheckBoxAutoRun");
    // It stays disabled until updateAutoRunEnabled finds a delayed start or a scheduler with a
    // period.
    CheckBoxAutoRun->setEnabled(false);
    setHint(CheckBoxAutoRun, QStringLiteral("Automatic startup"));
    setHelpNumber(CheckBoxAutoRun, 40180);

    CheckBoxAuto = named(new QCheckBox(QStringLiteral("S&tart scan after"), this), "CheckBoxAuto");
    setHint(CheckBoxAuto, QStringLiteral("Execute scan at startup"));
    setHelpNumber(CheckBoxAuto, 40140);
    SpinEditAuto = spin(this, "SpinEditAuto", 0, 60, 1, QStringLiteral("Waiting time"), 40140);
    // This box is enabled only while CheckBoxAuto is ticked; CheckBoxAutoClick keeps the two in
    // step.
    SpinEditAuto->setEnabled(false);
    LabelMinute = named(new QLabel(QStringLiteral("minute"), this), "LabelMinute");
    setHelpNumber(LabelMinute, 40140);

    CheckBoxScheduler = named(new QCheckBox(QStringLiteral("&Use scheduler"), this), "CheckBoxScheduler");
    setHint(CheckBoxScheduler, QStringLiteral("Do scan according scheduler"));
    setHelpNumber(CheckBoxScheduler, 20210);
    BitBtnSchedulerEdit = named(new QPushButton(QStringLiteral("Edi&t"), this), "BitBtnSchedulerEdit");
    setHint(BitBtnSchedulerEdit, QStringLiteral("Do scan according scheduler"));
    setHelpNumber(BitBtnSchedulerEdit, 20210);

    CheckBoxPause = named(new QCheckBox(QStringLiteral("Set &pause on scanning (faster)"), this), "CheckBoxPause");
    CheckBoxPause->setChecked(true);
    setHint(CheckBoxPause, QStringLiteral("Accelerate scanning when paused"));
    setHelpNumber(CheckBoxPause, 40150);

    CheckBoxSelectDriver =
        named(new QCheckBox(QStringLiteral("Select video &driver when start-up"), this), "CheckBoxSelectDriver");
    setHint(CheckBoxSelectDriver, QStringLiteral("Select video driver"));
    setHelpNumber(CheckBoxSelectDriver, 40160);

    LabelPilote = named(new QLabel(QStringLiteral("No video driver selected"), this), "LabelPilote");
    LabelPilote->setStyleSheet(QStringLiteral("color: navy;"));
    setHint(LabelPilote, QStringLiteral("Current video driver"));
    setHelpNumber(LabelPilote, 6000);

    CheckBoxTrayIcon = named(new QCheckBox(QStringLiteral("Show as &icon in the Taskbar"), this), "CheckBoxTrayIcon");
    setHint(CheckBoxTrayIcon, QStringLiteral("Shellicon mode"));
    setHelpNumber(CheckBoxTrayIcon, 40170);

    // Layout: the numbers, the resolution, then the start-up options.
    auto* numbers = new QGridLayout;
    numbers->addWidget(LabelLevel, 0, 0);
    numbers->addWidget(SpinEditLevel, 0, 1);
    numbers->addWidget(LabelDelta, 1, 0);
    numbers->addWidget(SpinEditDelta, 1, 1);
    numbers->setColumnStretch(2, 1);

    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(CheckBoxAuto);
    autoRow->addWidget(SpinEditAuto);
    autoRow->addWidget(LabelMinute);
    autoRow->addStretch(1);

    auto* schedulerRow = new QHBoxLayout;
    schedulerRow->addWidget(CheckBoxScheduler);
    schedulerRow->addWidget(BitBtnSchedulerEdit);
    schedulerRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->addLayout(numbers);
    column->addWidget(RadioGroupStep);
    column->addWidget(CheckBoxAutoRun);
    column->addLayout(autoRow);
    column->addLayout(schedulerRow);
    column->addWidget(CheckBoxPause);
    column->addWidget(CheckBoxSelectDriver);
    column->addWidget(CheckBoxTrayIcon);
    column->addStretch(1);
    column->addWidget(LabelPilote);

    // The start-scan and scheduler boxes are left out of this shared handler; their own handlers
    // call SetModified themselves.
    const auto changed = [this] { m_form.AControlChange(); };
    connect(SpinEditLevel, &QSpinBox::valueChanged, this, changed);
    connect(SpinEditDelta, &QSpinBox::valueChanged, this, changed);
    connect(SpinEditAuto, &QSpinBox::valueChanged, this, changed);
    connect(RadioGroupStep, &RadioGroup::indexChanged, this, changed);
    connect(CheckBoxPause, &QCheckBox::toggled, this, changed);
    connect(CheckBoxSelectDriver, &QCheckBox::toggled, this, changed);
    connect(CheckBoxTrayIcon, &QCheckBox::toggled, this, changed);
    connect(CheckBoxAuto, &QCheckBox::toggled, this, &PageScan::CheckBoxAutoClick);
    connect(CheckBoxScheduler, &QCheckBox::toggled, this, &PageScan::CheckBoxSchedulerClick);
    connect(BitBtnSchedulerEdit, &QPushButton::clicked, this, &PageScan::BitBtnSchedulerEditClick);
    // Only a click by the user acts on the start-up entry; loading and the
    // save's reconciliation set the box without it.
    connect(CheckBoxAutoRun, &QCheckBox::clicked, this, &PageScan::CheckBoxAutoRunClick);
}

void PageScan::load(const ParamSettings& s)
{
    SpinEditLevel->setValue(s.sensibility);
    SpinEditDelta->setValue(s.delta);
    RadioGroupStep->setItemIndex(s.sharpness);
    CheckBoxAuto->setChecked(s.autoStart);
    // When the state did change, the toggled connection has already run the handler once, so here
    // it runs a second time; that only repeats the enable states and the modified flag.
    CheckBoxAutoClick(); // runs even when the state did not change
    SpinEditAuto->setValue(s.delay);
    CheckBoxPause->setChecked(s.pause);
    showDriver(s.driver);
    CheckBoxSelectDriver->setChecked(s.select);
    // The scheduler handler may open a question box, so it is called at most once: directly when
    // the state is unchanged, otherwise through toggled. For example, with the box unticked and
    // s.scheduler true, setChecked(true) fires the handler, which asks to edit the schedule if it
    // has no period.
    if (CheckBoxScheduler->isChecked() == s.scheduler)
        CheckBoxSchedulerClick();
    else
        CheckBoxScheduler->setChecked(s.scheduler);
    CheckBoxTrayIcon->setChecked(s.shellIcon);
}

void PageScan::save(ParamSettings& s) const
{
    s.sensibility = SpinEditLevel->value();
    s.delta = SpinEditDelta->value();
    // itemIndex can be -1 when no item is selected, and in that case the stored sharpness falls
    // back to 0, the Auto item.
    s.sharpness = std::max(0, RadioGroupStep->itemIndex());
    s.autoStart = CheckBoxAuto->isChecked();
    s.delay = SpinEditAuto->value();
    s.pause = CheckBoxPause->isChecked();
    s.select = CheckBoxSelectDriver->isChecked();
    s.driver = m_driver;
    s.scheduler = CheckBoxScheduler->isChecked();
    s.shellIcon = CheckBoxTrayIcon->isChecked();
}

void PageScan::showDriver(const std::string& name)
{
    m_driver = name;
    // Only the label shows the masked text; m_driver keeps the name exactly as loaded, so save
    // writes back the unmasked value.
    LabelPilote->setText(name.empty() ? QStringLiteral("No video driver selected")
                                      : QStringLiteral("Video driver: ") + fromSettingsText(maskedUrl(name)));
}

bool PageScan::scheduleHasPeriod() const
{
    // The presenter routes any message raised while the schedule file is read through the form's
    // message boxes.
    WidgetMessagePresenter presenter(&m_form);
    return TTimeCells::ScheduleHasPeriod(m_form.files().schedule(), systemClock(), &presenter);
}

void PageScan::updateAutoRunEnabled()
{
    // Because of short-circuit evaluation the schedule is read only when the delayed start is off
    // and the scheduler is on. Example: delayed start off and scheduler on with an empty schedule
    // leaves the box disabled.
    CheckBoxAutoRun->setEnabled(CheckBoxAuto->isChecked() ||
                                (CheckBoxScheduler->isChecked() && scheduleHasPeriod()));
}

void PageScan::CheckBoxAutoClick()
{
    SpinEditAuto->setEnabled(CheckBoxAuto->isChecked());
    updateAutoRunEnabled();
    m_form.SetModified(true);
}

void PageScan::CheckBoxSchedulerClick()
{
    updateAutoRunEnabled();
    // The schedule is checked a second time here, right after updateAutoRunEnabled checked it, so
    // that an empty schedule triggers the question.
    if (CheckBoxScheduler->isChecked() && !scheduleHasPeriod()) {
        const int answer = m_form.messageBox(
            QStringLiteral("You want to use scheduler\rbut no period was setup !\rDo you want to edit scheduler ?"),
            static_cast<int>(BoxIcon::Question), static_cast<int>(BoxButtons::YesNo));
        // A yes opens the editor, and BitBtnSchedulerEditClick then refreshes the start-up box for
        // the edited schedule.
        if (answer == IdYes)
            BitBtnSchedulerEditClick();
    }
    m_form.SetModified(true);
}

void PageScan::BitBtnSchedulerEditClick()
{
    // Editing is done by the form; this page only re-evaluates what depends on the result.
    m_form.editSchedule();
    // The schedule may have gained or lost its periods.
    updateAutoRunEnabled();
}

void PageScan::CheckBoxAutoRunClick()
{
    const std::string scanner = scannerPath();
    AutostartEntries entries;
    // The entry is written only for a scanner file that exists, so that it never names a file that
    // is missing.
    if (QFileInfo::exists(QString::fromStdString(scanner))) {
        // Started at log-in, a scanner that finds another one running (the
        // systemd unit's) ends quietly instead of showing "already in use".
        if (!entries.SetRunEntry(kRunEntryName, scanner, CheckBoxAutoRun->isChecked(), "--autostart")) {
            m_form.messageBox(QStringLiteral("Unable to write the startup entry:\r") +
                                  QString::fromStdString(entries.entryPath(kRunEntryName)),
                              static_cast<int>(BoxIcon::Warning), static_cast<int>(BoxButtons::Ok));
            // On failure the box is unticked to match the entry, which was not written.
            CheckBoxAutoRun->setChecked(false);
        }
        // The modified flag is set only in this branch; a missing scanner changes nothing that
        // save would store.
        m_form.SetModified(true);
    } else {
        m_form.messageBox(QStringLiteral("File not found:\r") + QString::fromStdString(scanner),
                          static_cast<int>(BoxIcon::Warning), static_cast<int>(BoxButtons::Ok));
        entries.DeleteRunEntry(kRunEntryName);
        // Without a scanner there is no entry, so the box must not claim one.
        CheckBoxAutoRun->setChecked(false);
    }
}

// The box shows whether the entry exists, whatever its enabled state; saveAutoRun later reconciles
// the two.
void PageScan::loadAutoRun() { CheckBoxAutoRun->setChecked(AutostartEntries().RunEntryExists(kRunEntryName)); }

void PageScan::saveAutoRun()
{
    // A box that was unticked before the save leaves the entry alone.
    if (!CheckBoxAutoRun->isChecked())
        return;
    // setChecked does not emit clicked, so CheckBoxAutoRunClick does not run here. Example: the
    // user ticks the start-up box and then unticks the delayed start with the scheduler off; the
    // box is now disabled but still ticked, so here it is unticked and the existing entry is
    // deleted.
    CheckBoxAutoRun->setChecked(CheckBoxAutoRun->isEnabled());
    AutostartEntries entries;
    if (!CheckBoxAutoRun->isChecked() && entries.RunEntryExists(kRunEntryName))
        entries.DeleteRunEntry(kRunEntryName);
}

} // namespace orv
