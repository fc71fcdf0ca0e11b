/*
 * Builds the fax page of the options dialog: a "Fax" tab with the list of numbers to call, the
 * sender's texts and a Test button, and a "Setup" tab describing the modem. load and save copy
 * between these widgets and FaxSettings, and load then calls ApplyFaxSettings to push the Setup
 * values into the form's TFax. Every edit of the number list ends with UpdateFaxButtons and
 * ShowTestNumber, so button states and the shown test number (the first entry) follow the list.
 * The test is not run here: Test only emits testRequested, and whoever runs the job calls
 * setTrialRunning and setTestButtonRunning to lock and relabel the controls. Field edits reach the
 * owning TFormOptions through AControlChange or SetModified.
 */
#include "PageFax.h"

#include "core/fax/TFax.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "WrappingLabel.h"

#include "core/platform/MessageBox.h"
#include "core/platform/ShellOpen.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orv {

namespace {

// The flow-control list's order is not the enumeration's.
constexpr TFlowControl kFlowByItem[] = {fcNone, fcCTS, fcXOFF, fcDSR};
// Indexed by the quality combo's item (High, Normal, Low). ApplyFaxSettings gives the value to
// both axes, so "Normal" (item 1) gives a scale of 2 and "Low" gives 3.
constexpr int kScaleByQuality[] = {1, 2, 3};

// Creates a named combo box holding the given items, selects the first one and attaches the hint
// and help number. Callers that want another default set it afterwards, as the flow-control and
// quality lists do.
QComboBox* list(QWidget* parent, const char* name, const QStringList& items, const QString& hint, int help)
{
    auto* c = named(new QComboBox(parent), name);
    c->addItems(items);
    c->setCurrentIndex(0);
    setHint(c, hint);
    setHelpNumber(c, help);
    return c;
}

// Keeps only '+' and the digits 0-9. For example "+33 (1) 23-45" becomes "+3312345"; spaces,
// dashes, brackets and letters are dropped, and text with none of the kept characters gives an
// empty string.
QString numberOnly(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
    return out;
}

// A kernel device name as the tty class lists it ("ttyS0", "ttyACM0").
bool plainDeviceName(const QString& name)
{
    // Rejects empty names, "." and "..", and anything containing a slash. The name is then joined
    // under the tty class folder, so it can only name an entry directly inside that folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

} // namespace

// The page starts without a parent.
PageFax::PageFax(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetFax"));
    setHelpNumber(this, 41700);

    PageControlFax = named(new QTabWidget(this), "PageControlFax");
    setHelpNumber(PageControlFax, -41800);
    // Both build functions must run before addTab, because they create TabSheetFaxOption and
    // TabSheetFaxSetup.
    buildFaxTab();
    buildSetupTab();
    PageControlFax->addTab(TabSheetFaxOption, QStringLiteral("Fax"));
    PageControlFax->addTab(TabSheetFaxSetup, QStringLiteral("Setup"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(PageControlFax);
}

void PageFax::buildFaxTab()
{
    // The tab is created without a parent; addTab in the constructor gives it one.
    TabSheetFaxOption = named(new QWidget, "TabSheetFaxOption");
    QWidget* tab = TabSheetFaxOption;

    EditFaxNum = edit(tab, "EditFaxNum", QStringLiteral("Fax number to add or edit"), 41802);
    LabelFaxNum = label(tab, "LabelFaxNum", QStringLiteral("Fax &number:"), EditFaxNum);
    BitBtnFaxNumAdd = button(tab, "BitBtnFaxNumAdd", QStringLiteral("&Add >>"),
                             QStringLiteral("Add the fax number to the list"), 41806);
    BitBtnFaxNumEdit = button(tab, "BitBtnFaxNumEdit", QStringLiteral("&Edit <<"),
                              QStringLiteral("Edit the fax number selected in the list"), 41806);
    BitBtnFaxNumDel = button(tab, "BitBtnFaxNumDel", QStringLiteral("&Remove <<"),
                             QStringLiteral("Remove the fax number from the list"), 41806);
    ListBoxFaxNum = named(new QListWidget(tab), "ListBoxFaxNum");
    ListBoxFaxNum->setSelectionMode(QAbstractItemView::SingleSelection);
    setHint(ListBoxFaxNum, QStringLiteral("List of fax numbers"));
    setHelpNumber(ListBoxFaxNum, 41804);
    LabelFaxNumList = label(tab, "LabelFaxNumList", QStringLiteral("&List of fax numbers:"), ListBoxFaxNum);
    BitBtnFaxNumUp = button(tab, "BitBtnFaxNumUp", QStringLiteral("Move &Up"),
                            QStringLiteral("Move the selected fax number to the top"), 41808);
    BitBtnFaxNumDown = button(tab, "BitBtnFaxNumDown", QStringLiteral("Move &Down"),
                              QStringLiteral("Deplace le numéro sélectionné vers le bas de la liste"), 41808);
    // All five list buttons start disabled. UpdateFaxButtons enables them once the field or the
    // list has content.
    for (QPushButton* b : {BitBtnFaxNumAdd, BitBtnFaxNumEdit, BitBtnFaxNumDel, BitBtnFaxNumUp, BitBtnFaxNumDown})
        b->setEnabled(false);

    EditFaxIdent = edit(tab, "EditFaxIdent", QStringLiteral("Identification of sender"), 41810);
    // At most 16 characters; ApplyFaxSettings applies the same limit again with left(16).
    EditFaxIdent->setMaxLength(16);
    LabelFaxIdent = label(tab, "LabelFaxIdent", QStringLiteral("&Identification:"), EditFaxIdent);
    EditFaxComment = edit(tab, "EditFaxComment", QStringLiteral("Line of comment"), 41812);
    EditFaxComment->setMaxLength(128);
    LabelFaxComment = label(tab, "LabelFaxComment", QStringLiteral("&Comment:"), EditFaxComment);
    // The picture count runs from 1 to 6 and starts at 6.
    SpinEditFaxNbImg =
        spin(tab, "SpinEditFaxNbImg", 1, 6, 6, QStringLiteral("Number of pictures to insert in fax"), 41814);
    LabelFaxNbImg = label(tab, "LabelFaxNbImg", QStringLiteral("Nu&mber of pictures to insert:"), SpinEditFaxNbImg);

    LabelFAXResult = named(new WrappingLabel(QStringLiteral("Test result: ?"), tab), "LabelFAXResult");
    // Two lines of height are reserved, so the row does not grow when a long result wraps.
    LabelFAXResult->setMinimumHeight(LabelFAXResult->fontMetrics().lineSpacing() * 2);
    LabelFAXResult->setWordWrap(true);
    LabelFAXResult->setStyleSheet(QStringLiteral("color: navy;"));
    setHint(LabelFAXResult, QStringLiteral("Test state"));
    LabelFaxNumTest = named(new QLabel(tab), "LabelFaxNumTest");
    LabelFaxNumTest->setAlignment(Qt::AlignCenter);
    LabelFaxNumTest->setTextFormat(Qt::PlainText);
    LabelFaxNumTest->setStyleSheet(QStringLiteral("padding: 2px;")); // ShowTestNumber colours it
    // The box is kept wide enough for 14 digits, so it does not resize as the first number
    // changes.
    LabelFaxNumTest->setMinimumWidth(LabelFaxNumTest->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 14);
    setHint(LabelFaxNumTest, QStringLiteral("Numéro de fax pour le test"));
    BitBtnTestFAX = button(tab, "BitBtnTestFAX", QStringLiteral("&Test"), QStringLiteral("Test Fax"), 41816);
    // Only UpdateFaxButtons (and setTrialRunning) turn this on, and UpdateFaxButtons does so only
    // when the list holds at least one number.
    BitBtnTestFAX->setEnabled(false);

    // Number, its buttons, the list and its order buttons side by side.
    auto* numberColumn = new QVBoxLayout;
    numberColumn->addWidget(LabelFaxNum);
    numberColumn->addWidget(EditFaxNum);
    numberColumn->addStretch(1);
    auto* editColumn = new QVBoxLayout;
    // A gap as tall as the field's label lines the Add button up with the edit field rather than
    // with the label; the order column does the same against the list's label.
    editColumn->addSpacing(LabelFaxNum->sizeHint().height());
    editColumn->addWidget(BitBtnFaxNumAdd);
    editColumn->addWidget(BitBtnFaxNumEdit);
    editColumn->addWidget(BitBtnFaxNumDel);
    editColumn->addStretch(1);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(LabelFaxNumList);
    listColumn->addWidget(ListBoxFaxNum);
    auto* orderColumn = new QVBoxLayout;
    orderColumn->addSpacing(LabelFaxNumList->sizeHint().height());
    orderColumn->addWidget(BitBtnFaxNumUp);
    orderColumn->addWidget(BitBtnFaxNumDown);
    orderColumn->addStretch(1);
    auto* numbers = new QHBoxLayout;
    numbers->addLayout(numberColumn, 1);
    numbers->addLayout(editColumn);
    numbers->addLayout(listColumn, 1);
    numbers->addLayout(orderColumn);
    // The list is fixed at seven text lines of height, whatever the window size.
    ListBoxFaxNum->setFixedHeight(ListBoxFaxNum->fontMetrics().lineSpacing() * 7);

    auto* texts = new QGridLayout;
    texts->addWidget(LabelFaxIdent, 0, 0);
    texts->addWidget(EditFaxIdent, 0, 1);
    texts->addWidget(LabelFaxComment, 1, 0);
    texts->addWidget(EditFaxComment, 1, 1, 1, 2);
    texts->addWidget(LabelFaxNbImg, 2, 0);
    texts->addWidget(SpinEditFaxNbImg, 2, 1, Qt::AlignLeft);
    texts->setColumnStretch(2, 1);

    auto* test = new QHBoxLayout;
    test->addWidget(LabelFAXResult, 1);
    test->addWidget(LabelFaxNumTest);
    test->addWidget(BitBtnTestFAX);

    auto* column = new QVBoxLayout(tab);
    column->addLayout(numbers);
    column->addLayout(texts);
    column->addStretch(1);
    column->addLayout(test);

    // Plain fields only report a change to the form; the number field and the list have handlers
    // of their own.
    const auto changed = [this] { m_form.AControlChange(); };
    connect(EditFaxNum, &QLineEdit::textChanged, this, &PageFax::EditFaxNumChange);
    // Return adds a number only when Add is enabled (non-empty field, list not full), so the key
    // obeys the same rule as the button.
    connect(EditFaxNum, &QLineEdit::returnPressed, this, [this] {
        if (BitBtnFaxNumAdd->isEnabled())
            BitBtnFaxNumAddClick();
    });
    // Selection changes rerun the button rules; the selectNumber calls in the handlers come
    // through here too.
    connect(ListBoxFaxNum, &QListWidget::itemSelectionChanged, this, &PageFax::ListBoxFaxNumClick);
    connect(BitBtnFaxNumAdd, &QPushButton::clicked, this, &PageFax::BitBtnFaxNumAddClick);
    connect(BitBtnFaxNumEdit, &QPushButton::clicked, this, &PageFax::BitBtnFaxNumEditClick);
    connect(BitBtnFaxNumDel, &QPushButton::clicked, this, &PageFax::BitBtnFaxNumDelClick);
    connect(BitBtnFaxNumUp, &QPushButton::clicked, this, &PageFax::BitBtnFaxNumUpClick);
    connect(BitBtnFaxNumDown, &QPushButton::clicked, this, &PageFax::BitBtnFaxNumDownClick);
    connect(BitBtnTestFAX, &QPushButton::clicked, this, &PageFax::BitBtnTestFAXClick);
    connect(EditFaxIdent, &QLineEdit::textChanged, this, changed);
    connect(EditFaxComment, &QLineEdit::textChanged, this, changed);
    connect(SpinEditFaxNbImg, &QSpinBox::valueChanged, this, changed);
}

void PageFax::buildSetupTab()
{
    TabSheetFaxSetup = named(new QWidget, "TabSheetFaxSetup");
    QWidget* tab = TabSheetFaxSetup;

    LabelFaxSetup = named(new QLabel(QStringLiteral("Fax with modem Class 2"), tab), "LabelFaxSetup");
    QFont bold = LabelFaxSetup->font();
    bold.setBold(true);
    LabelFaxSetup->setFont(bold);

    QStringList ports;
    // The items read "COM 1" to "COM 10". The item index is what ApplyFaxSettings adds to fdCOM1
    // and what modemDevicePath turns into /dev/ttyS<index>, so "COM 1" maps to /dev/ttyS0.
    for (int i = 1; i <= 10; ++i)
        ports << QStringLiteral("COM %1").arg(i);
    ComboBoxFaxPort =
        list(tab, "ComboBoxFaxPort", ports, QStringLiteral("Com port to which the modem is connected"), 41820);
    LabelFaxPort = label(tab, "LabelFaxPort", QStringLiteral("Modem &port:"), ComboBoxFaxPort);
    EditFaxDevice = edit(tab, "EditFaxDevice",
                         QStringLiteral("Serial device of the modem, in place of the port (for example /dev/ttyACM0)"),
                         41820);
    LabelFaxDevice = label(tab, "LabelFaxDevice", QStringLiteral("De&vice:"), EditFaxDevice);
    ComboBoxFaxDialType = list(tab, "ComboBoxFaxDialType", {QStringLiteral("Tone"), QStringLiteral("Pulse")},
                               QStringLiteral("Dial type"), 41822);
    LabelFaxDialType = label(tab, "LabelFaxDialType", QStringLiteral("&Mode:"), ComboBoxFaxDialType);
    ComboBoxFaxFlowControl = list(tab, "ComboBoxFaxFlowControl",
                                  {QStringLiteral("None"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF"),
                                   QStringLiteral("DSR")},
                                  QStringLiteral("Flow control to use"), 41824);
    // The default is RTS/CTS, item 1, which kFlowByItem maps to fcCTS.
    ComboBoxFaxFlowControl->setCurrentIndex(1);
    LabelFaxFlowControl = label(tab, "LabelFaxFlowControl", QStringLiteral("&Flow control:"), ComboBoxFaxFlowControl);
    EditFaxModemInitStr =
        edit(tab, "EditFaxModemInitStr", QStringLiteral("String to initialise the modem"), 41826);
    EditFaxModemInitStr->setText(QString::fromLatin1(kDefaultModemInit));
    LabelFaxInitModem = label(tab, "LabelFaxInitModem", QStringLiteral("Modem init &string:"), EditFaxModemInitStr);
    ComboBoxFaxRes = list(tab, "ComboBoxFaxRes", {QStringLiteral("High"), QStringLiteral("Normal"), QStringLiteral("Low")},
                          QStringLiteral("Fax quality"), 41828);
    // The default is "Normal", which gives a scale of 2.
    ComboBoxFaxRes->setCurrentIndex(1);
    LabelFaxRes = label(tab, "LabelFaxRes", QStringLiteral("&Quality:"), ComboBoxFaxRes);
    EditFaxPrefix = edit(tab, "EditFaxPrefix", QStringLiteral("Number to get an outside line"), 41830);
    LabelFaxPrefix = label(tab, "LabelFaxPrefix", QStringLiteral("&Line prefix:"), EditFaxPrefix);
    SpinEditFaxAttempt = spin(tab, "SpinEditFaxAttempt", 1, 5, 3, QStringLiteral("Number of attempts"), 41832);
    LabelFaxAttempt = label(tab, "LabelFaxAttempt", QStringLiteral("&Number of attempts:"), SpinEditFaxAttempt);
    SpinEditFaxRetryDelay = spin(tab, "SpinEditFaxRetryDelay", 1, 360, 15,
                                 QStringLiteral("Delay in minutes between 2 attempts"), 41834);
    LabelFaxRetryDelay =
        label(tab, "LabelFaxRetryDelay", QStringLiteral("&Delay between 2 attempts:"), SpinEditFaxRetryDelay);
    BitBtnModemEdit = button(tab, "BitBtnModemEdit", QStringLiteral("Pr&operty of Modem"),
                             QStringLiteral("View Property of Modem"), 41836);

    auto* grid = new QGridLayout;
    int row = 0;
    // Puts the label in column 0 and the field in column 1, spanning columns 1-2 when wide. row is
    // captured by reference and advances on each call, so the call order is the row order.
    const auto pair = [&](QLabel* l, QWidget* field, bool wide) {
        grid->addWidget(l, row, 0);
        if (wide)
            grid->addWidget(field, row, 1, 1, 2);
        else
            grid->addWidget(field, row, 1);
        ++row;
    };
    pair(LabelFaxPort, ComboBoxFaxPort, false);
    pair(LabelFaxDevice, EditFaxDevice, true);
    pair(LabelFaxDialType, ComboBoxFaxDialType, false);
    pair(LabelFaxFlowControl, ComboBoxFaxFlowControl, false);
    pair(LabelFaxInitModem, EditFaxModemInitStr, true);
    pair(LabelFaxRes, ComboBoxFaxRes, false);
    pair(LabelFaxPrefix, EditFaxPrefix, false);
    pair(LabelFaxAttempt, SpinEditFaxAttempt, false);
    pair(LabelFaxRetryDelay, SpinEditFaxRetryDelay, false);
    // Only the spare column stretches, so narrow fields keep their size while the wide ones grow.
    grid->setColumnStretch(2, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(BitBtnModemEdit);

    auto* column = new QVBoxLayout(tab);
    column->addWidget(LabelFaxSetup);
    column->addLayout(grid);
    column->addStretch(1);
    column->addLayout(buttonRow);

    const auto changed = [this] { m_form.AControlChange(); };
    // Setup controls only report a change here; their values reach the fax component only when
    // ApplyFaxSettings runs.
    for (QComboBox* c : {ComboBoxFaxPort, ComboBoxFaxDialType, ComboBoxFaxFlowControl, ComboBoxFaxRes})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    for (QLineEdit* e : {EditFaxDevice, EditFaxModemInitStr, EditFaxPrefix})
        connect(e, &QLineEdit::textChanged, this, changed);
    for (QSpinBox* s : {SpinEditFaxAttempt, SpinEditFaxRetryDelay})
        connect(s, &QSpinBox::valueChanged, this, changed);
    connect(BitBtnModemEdit, &QPushButton::clicked, this, &PageFax::BitBtnModemEditClick);
}

// --- settings -------------------------------------------------------------------

void PageFax::load(const FaxSettings& s)
{
    EditFaxIdent->setText(fromSettingsText(s.ident));
    EditFaxComment->setText(fromSettingsText(s.comment));
    SpinEditFaxNbImg->setValue(s.img);
    // Each setter may emit its change signal. The closing ApplyFaxSettings also sets the port or
    // flow combo to a default item when either is left with no current item.
    ComboBoxFaxPort->setCurrentIndex(s.port);
    ComboBoxFaxDialType->setCurrentIndex(s.dialType);
    ComboBoxFaxFlowControl->setCurrentIndex(s.flow);
    EditFaxModemInitStr->setText(fromSettingsText(s.init));
    ComboBoxFaxRes->setCurrentIndex(s.quality);
    EditFaxPrefix->setText(fromSettingsText(s.prefix));
    SpinEditFaxAttempt->setValue(s.attempt);
    SpinEditFaxRetryDelay->setValue(s.delay);
    EditFaxDevice->setText(fromSettingsText(s.device));
    ApplyFaxSettings();
}

void PageFax::save(FaxSettings& s) const
{
    s.ident = toSettingsText(EditFaxIdent->text());
    s.comment = toSettingsText(EditFaxComment->text());
    s.img = SpinEditFaxNbImg->value();
    // std::max stores 0 rather than -1 when a combo has no current item; the same applies to the
    // next three combos.
    s.port = std::max(0, ComboBoxFaxPort->currentIndex());
    s.dialType = std::max(0, ComboBoxFaxDialType->currentIndex());
    s.flow = std::max(0, ComboBoxFaxFlowControl->currentIndex());
    s.init = toSettingsText(EditFaxModemInitStr->text());
    s.quality = std::max(0, ComboBoxFaxRes->currentIndex());
    s.prefix = toSettingsText(EditFaxPrefix->text());
    s.attempt = SpinEditFaxAttempt->value();
    s.delay = SpinEditFaxRetryDelay->value();
    s.device = toSettingsText(EditFaxDevice->text());
}

void PageFax::showFaxTab() { PageControlFax->setCurrentWidget(TabSheetFaxOption); }

// --- the fax component ----------------------------------------------------------

TFax& PageFax::Fax() const { return m_form.Fax(); }

// Copies the Setup tab and the identification into the form's TFax. On the way it sets an unset
// port combo to item 0, an unset flow combo to item 1, and an empty init string to the component's
// own string.
void PageFax::ApplyFaxSettings()
{
    TFax& fax = m_form.Fax();
    if (ComboBoxFaxPort->currentIndex() < 0)
        ComboBoxFaxPort->setCurrentIndex(0);
    // The port item is an offset from fdCOM1, so item 3 ("COM 4") gives fdCOM1 + 3.
    fax.setFaxDevice(static_cast<TFaxDevice>(fdCOM1 + ComboBoxFaxPort->currentIndex()));

    // Item 0 is Tone; any other index, including -1, gives Pulse.
    fax.setDialType(ComboBoxFaxDialType->currentIndex() == 0 ? dtTone : dtPulse);

    if (ComboBoxFaxFlowControl->currentIndex() < 0)
        ComboBoxFaxFlowControl->setCurrentIndex(1);
    // The index is 0 to 3 here, because the list has four items and -1 was replaced by 1 above.
    // For example item 2 "XON/XOFF" gives fcXOFF.
    fax.setFlowControl(kFlowByItem[ComboBoxFaxFlowControl->currentIndex()]);

    // An empty field is not sent on. It is refilled from the component's current init string, so
    // clearing the field shows that string again on the next apply.
    if (EditFaxModemInitStr->text().isEmpty())
        EditFaxModemInitStr->setText(fromSettingsText(fax.modemInitStr()));
    else
        fax.setModemInitStr(toSettingsText(EditFaxModemInitStr->text()));

    const int quality = ComboBoxFaxRes->currentIndex();
    // An index outside 0 to 2 (only -1 here) falls back to 2, the "Normal" scale. "High" gives 1
    // and "Low" gives 3.
    const int scale = quality >= 0 && quality < 3 ? kScaleByQuality[quality] : 2;
    fax.setScaleFactorX(scale);
    fax.setScaleFactorY(scale);

    fax.setFaxIdentification(toSettingsText(EditFaxIdent->text().left(16)));
    // The device name is trimmed, the same way modemDevicePath reads the field.
    fax.setDeviceName(toSettingsText(EditFaxDevice->text().trimmed()));
}

QString PageFax::modemDevicePath() const
{
    // For example an empty field with "COM 3" (item 2) selected gives "/dev/ttyS2", and "
    // /dev/ttyACM0 " gives "/dev/ttyACM0".
    const QString device = EditFaxDevice->text().trimmed();
    if (!device.isEmpty())
        return device;
    return QStringLiteral("/dev/ttyS%1").arg(std::max(0, ComboBoxFaxPort->currentIndex()));
}

// --- the number list --------------------------------------------------------------

void PageFax::LoadFaxNumbers(const std::vector<std::string>& numbers)
{
    // Replaces the whole list. Duplicates are kept, and entries past kMaxNumbers are dropped from
    // the end, so 12 numbers keep the first 10.
    ListBoxFaxNum->clear();
    for (const auto& number : numbers)
        ListBoxFaxNum->addItem(fromSettingsText(number));
    while (ListBoxFaxNum->count() > kMaxNumbers)
        delete ListBoxFaxNum->takeItem(ListBoxFaxNum->count() - 1);
    UpdateFaxButtons();
    ShowTestNumber();
}

std::vector<std::string> PageFax::faxNumbers() const
{
    std::vector<std::string> numbers;
    // List order is kept, so the first entry (the test number) is saved first.
    for (int i = 0; i < ListBoxFaxNum->count(); ++i)
        numbers.push_back(toSettingsText(ListBoxFaxNum->item(i)->text()));
    return numbers;
}

int PageFax::selectedNumber() const
{
    const QListWidgetItem* item = ListBoxFaxNum->currentItem();
    // A current item alone does not count: after clearSelection an item can stay current without
    // being selected, so both conditions are needed.
    return item && item->isSelected() ? ListBoxFaxNum->row(item) : -1;
}

void PageFax::selectNumber(int row)
{
    // A negative row clears both the selection and the current row, so selectedNumber reports -1
    // afterwards.
    if (row < 0) {
        ListBoxFaxNum->clearSelection();
        ListBoxFaxNum->setCurrentRow(-1);
        return;
    }
    // ClearAndSelect makes the row the current item and the only selected one, which
    // selectedNumber requires.
    ListBoxFaxNum->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void PageFax::UpdateFaxButtons()
{
    const int n = ListBoxFaxNum->count();
    const int i = selectedNumber();
    // Up needs a selection below the top, and Down one above the bottom. With 3 numbers and row 2
    // selected, Up is on and Down is off.
    BitBtnFaxNumUp->setEnabled(i > 0);
    BitBtnFaxNumDown->setEnabled(n >= 2 && i >= 0 && i < n - 1);
    BitBtnFaxNumAdd->setEnabled(!EditFaxNum->text().isEmpty() && n < kMaxNumbers);
    // A full list (kMaxNumbers entries) disables the field, its label and Add together.
    LabelFaxNum->setEnabled(n < kMaxNumbers);
    EditFaxNum->setEnabled(n < kMaxNumbers);
    BitBtnFaxNumEdit->setEnabled(i >= 0);
    BitBtnFaxNumDel->setEnabled(i >= 0);
    BitBtnTestFAX->setEnabled(n > 0);
}

void PageFax::ShowTestNumber()
{
    // White on black with a number; without one, nothing but the page
    // (a black box with nothing in it looks like a fault). The padding stays.
    const QString number = ListBoxFaxNum->count() > 0 ? ListBoxFaxNum->item(0)->text() : QString();
    // The first list entry is the number shown as the one used for the test.
    LabelFaxNumTest->setText(number);
    // Both styles keep the same padding, so the box does not change size when the number appears
    // or goes.
    LabelFaxNumTest->setStyleSheet(number.isEmpty() ? QStringLiteral("padding: 2px;")
                                                    : QStringLiteral("color: white; background-color: black; padding: 2px;"));
}

void PageFax::EditFaxNumChange() { UpdateFaxButtons(); }

void PageFax::ListBoxFaxNumClick() { UpdateFaxButtons(); }

void PageFax::BitBtnFaxNumAddClick()
{
    // The field is reduced to '+' and digits before the duplicate check and the insert, so "01 23"
    // is stored and compared as "0123".
    const QString number = numberOnly(EditFaxNum->text());
    bool add = ListBoxFaxNum->count() < kMaxNumbers;
    // An exact duplicate needs a Yes to be added; No leaves the field and the list unchanged. A
    // full list skips the add and only refreshes the buttons.
    if (add && !ListBoxFaxNum->findItems(number, Qt::MatchExactly).isEmpty()) {
        add = m_form.messageBox(QStringLiteral("This number ") + number + QStringLiteral("\ris already in the list.") +
                                    QStringLiteral("\rAre you sure to add ?"),
                                static_cast<int>(BoxIcon::Question), static_cast<int>(BoxButtons::YesNo)) == IdYes;
    }
    if (add) {
        ListBoxFaxNum->addItem(number);
        EditFaxNum->clear();
        // The new entry is selected, which enables Edit and Remove for it.
        selectNumber(ListBoxFaxNum->count() - 1);
        m_form.SetModified(true);
    }
    UpdateFaxButtons();
    ShowTestNumber();
}

void PageFax::BitBtnFaxNumEditClick()
{
    const int i = selectedNumber();
    if (i < 0)
        return;
    // Editing takes the entry out: its text moves into the field and the item is removed, so the
    // user changes it and puts it back with Add.
    EditFaxNum->setText(ListBoxFaxNum->item(i)->text());
    delete ListBoxFaxNum->takeItem(i);
    selectNumber(-1);
    UpdateFaxButtons();
    // After one removal the list is below the limit, so the field is normally enabled and receives
    // focus.
    if (!EditFaxNum->text().isEmpty() && EditFaxNum->isEnabled())
        EditFaxNum->setFocus();
    ShowTestNumber();
    m_form.SetModified(true);
}

void PageFax::BitBtnFaxNumDelClick()
{
    const int i = selectedNumber();
    if (i < 0)
        return;
    const QString number = ListBoxFaxNum->item(i)->text();
    // Nothing is removed unless the user answers Yes.
    if (m_form.messageBox(QStringLiteral("Are you sure to delete\rthe fax number ") + number + QStringLiteral("?"),
                          static_cast<int>(BoxIcon::Question), static_cast<int>(BoxButtons::YesNo)) != IdYes)
        return;
    delete ListBoxFaxNum->takeItem(i);
    selectNumber(-1);
    UpdateFaxButtons();
    ShowTestNumber();
    m_form.SetModified(true);
}

// Swaps the two texts and leaves the items in place; the caller keeps row + step inside the list.
// Selection then goes to the lowest row holding the moved text. For [A, B, A], moving row 2 up
// gives [A, A, B] and selects row 0, not row 1.
void PageFax::moveNumber(int row, int step)
{
    QListWidgetItem* a = ListBoxFaxNum->item(row);
    QListWidgetItem* b = ListBoxFaxNum->item(row + step);
    const QString moved = a->text();
    a->setText(b->text());
    b->setText(moved);
    const auto equal = ListBoxFaxNum->findItems(moved, Qt::MatchExactly);
    int first = row + step;
    for (const QListWidgetItem* item : equal)
        first = std::min(first, ListBoxFaxNum->row(item));
    selectNumber(first);
}

void PageFax::BitBtnFaxNumUpClick()
{
    const int i = selectedNumber();
    // The form is marked modified even when nothing moved.
    if (i > 0)
        moveNumber(i, -1);
    UpdateFaxButtons();
    ShowTestNumber();
    m_form.SetModified(true);
}

void PageFax::BitBtnFaxNumDownClick()
{
    const int i = selectedNumber();
    const int n = ListBoxFaxNum->count();
    // This is the same condition that enables the Down button.
    if (n >= 2 && i >= 0 && i < n - 1)
        moveNumber(i, 1);
    UpdateFaxButtons();
    ShowTestNumber();
    m_form.SetModified(true);
}

// --- the trial and the modem --------------------------------------------------------

void PageFax::BitBtnTestFAXClick() { emit testRequested(); }

void PageFax::setTestButtonRunning(bool running)
{
    // Only the label changes; setTrialRunning decides whether the button is enabled.
    BitBtnTestFAX->setText(running ? QStringLiteral("Abort") : QStringLiteral("&Test"));
}

// Starting a job locks the listed controls and every number-list control, and leaves Test enabled
// so the job can be aborted. Ending it unlocks the listed controls and lets UpdateFaxButtons
// restore the number controls from the list's state.
void PageFax::setTrialRunning(bool running)
{
    // Locked while the job runs and given back at its end; the number
    // field, its label and buttons come back by their own rules.
    const std::initializer_list<QWidget*> lockedAndRestored = {
        LabelFaxPort,       ComboBoxFaxPort,     LabelFaxDevice,      EditFaxDevice,
        LabelFaxDialType,   ComboBoxFaxDialType, LabelFaxFlowControl, ComboBoxFaxFlowControl,
        LabelFaxInitModem,  EditFaxModemInitStr, ComboBoxFaxRes,      LabelFaxPrefix,
        EditFaxPrefix,      LabelFaxAttempt,     SpinEditFaxAttempt,  LabelFaxRetryDelay,
        SpinEditFaxRetryDelay, LabelFaxNumList,  ListBoxFaxNum,       BitBtnModemEdit,
        LabelFaxComment,    EditFaxComment,      LabelFaxNbImg,       SpinEditFaxNbImg,
        LabelFaxIdent,      EditFaxIdent,
    };
    for (QWidget* w : lockedAndRestored)
        w->setEnabled(!running);
    if (running) {
        for (QWidget* w : std::initializer_list<QWidget*>{LabelFaxNum, EditFaxNum, BitBtnFaxNumAdd, BitBtnFaxNumEdit,
                                                          BitBtnFaxNumDel, BitBtnFaxNumUp, BitBtnFaxNumDown})
            w->setEnabled(false);
        BitBtnTestFAX->setEnabled(true);
    } else {
        UpdateFaxButtons();
    }
}

// Shows the system's entry for the modem device by opening its tty class folder with the shell
// service. A missing device, an unusable name or a missing entry leads to a message instead.
void PageFax::BitBtnModemEditClick()
{
    // There is no modem control panel here: what the system knows of the
    // device is its kernel entry (driver, bus, vendor and product for USB
    // modems), which the desktop's file manager shows.
    const QString device = modemDevicePath();
    const QFileInfo deviceInfo(device);
    // canonicalFilePath resolves links, so a link to /dev/ttyACM0 gives the kernel name "ttyACM0".
    // A path that does not exist uses its file name as typed.
    const QString kernelName = QFileInfo(deviceInfo.exists() ? deviceInfo.canonicalFilePath() : device).fileName();
    const QString entry = m_sysClassTty + QLatin1Char('/') + kernelName + QStringLiteral("/device");
    const QFileInfo entryInfo(entry);
    // The message says "not found" when the device path is missing, and "not a serial device"
    // otherwise, and names the entry it looked for.
    if (!deviceInfo.exists() || !plainDeviceName(kernelName) || !entryInfo.isDir()) {
        m_form.messageBox(QStringLiteral("Property of Modem:\r") + device + QStringLiteral("\r") +
                              (deviceInfo.exists() ? QStringLiteral("is not a serial device known to the system.")
                                                   : QStringLiteral("not found !")) +
                              QStringLiteral("\rIts properties would be shown from ") + entry + QStringLiteral("."),
                          static_cast<int>(BoxIcon::Information), static_cast<int>(BoxButtons::Ok));
        return;
    }
    try {
        // The entry's canonical path is opened, so a "device" link leads to its target folder. A
        // ShellOpenError is reported through the form.
        m_form.services().shell.open(entryInfo.canonicalFilePath().toStdString());
    } catch (const ShellOpenError& error) {
        m_form.showError(QString::fromUtf8(error.what()));
    }
}

} // namespace orv
