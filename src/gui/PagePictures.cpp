/*
 * Builds the pictures page: capture frequency, file-name prefix, folder, date stamp, JPEG quality
 * and how many days pictures are kept. load and save copy these controls to and from
 * ImageSettings. Edits report to the form through AControlChange, or through SetModified for
 * quality and prefix. The prefix is held to three characters without space, "*", "/", ":" or "\\":
 * typing is filtered as it happens, pasted text is cut in LabeledEditPrefixChange, and leaving the
 * field empty restores "ORV". TrackBarCompressChange keeps the quality label in step with the
 * slider.
 */
#include "PagePictures.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "TFormOptions.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// Characters refused in the prefix, which becomes part of picture file names; used both by the
// typing filter and by the cut after each change.
bool prefixCharAllowed(QChar c)
{
    return c != QLatin1Char(' ') && c != QLatin1Char('*') && c != QLatin1Char('/') && c != QLatin1Char(':') &&
           c != QLatin1Char('\\');
}

} // namespace

PagePictures::PagePictures(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetImages"));

    RadioGroupFrequence = named(
        new RadioGroup(QStringLiteral("&Frequency"),
                       {QStringLiteral("Auto delay"), QStringLiteral("2 pictures /sec"), QStringLiteral("1 picture /sec"),
                        QStringLiteral("1 picture every 5 sec"), QStringLiteral("1 picture every 30 sec"),
                        QStringLiteral("1 picture every 1 min")},
                       2, this),
        "RadioGroupFrequence");
    // Auto delay is the default until load sets the stored index.
    RadioGroupFrequence->setItemIndex(0);
    setHint(RadioGroupFrequence, QStringLiteral("Elapsed time between 2 pictures scanned"));
    setHelpNumber(RadioGroupFrequence, 41110);

    LabelPrefix = named(new QLabel(QStringLiteral("&Picture prefix:"), this), "LabelPrefix");
    LabeledEditPrefix = named(new QLineEdit(this), "LabeledEditPrefix");
    LabelPrefix->setBuddy(LabeledEditPrefix);
    setHint(LabeledEditPrefix, QStringLiteral("Prefix for picture filename"));
    setHelpNumber(LabeledEditPrefix, 41120);
    installCharFilter(LabeledEditPrefix, prefixCharAllowed, false);
    // The page watches the prefix edit so that leaving it can refill an empty prefix.
    LabeledEditPrefix->installEventFilter(this);

    CheckBoxDate = named(new QCheckBox(QStringLiteral("Date and &Time on the picture"), this), "CheckBoxDate");
    CheckBoxDate->setChecked(true);
    setHint(CheckBoxDate, QStringLiteral("Add date and time on picture"));
    setHelpNumber(CheckBoxDate, 41130);

    LabelDossier = named(new QLabel(QStringLiteral("Pictures &Folder:"), this), "LabelDossier");
    DirectoryEditDirImage = named(new FilenameEdit(FilenameEdit::Kind::Directory, this), "DirectoryEditDirImage");
    DirectoryEditDirImage->lineEdit()->setReadOnly(true); // chosen through the browser only
    DirectoryEditDirImage->setDialogTitle(QStringLiteral("Select folder"));
    LabelDossier->setBuddy(DirectoryEditDirImage);
    setHint(DirectoryEditDirImage, QStringLiteral("Folder for pictures"));
    setHint(DirectoryEditDirImage->lineEdit(), QStringLiteral("Folder for pictures"));
    setHint(DirectoryEditDirImage->browseButton(), QStringLiteral("Select folder for pictures"));
    setHelpNumber(DirectoryEditDirImage, 41140);

    LabelCompress = named(new QLabel(this), "LabelCompress");
    BitBtnMinus = named(new QPushButton(QStringLiteral("-"), this), "BitBtnMinus");
    BitBtnPlus = named(new QPushButton(QStringLiteral("+"), this), "BitBtnPlus");
    TrackBarCompress = named(new QSlider(Qt::Horizontal, this), "TrackBarCompress");
    TrackBarCompress->setRange(0, 100);
    TrackBarCompress->setPageStep(5);
    TrackBarCompress->setTickInterval(5);
    TrackBarCompress->setTickPosition(QSlider::TicksBelow);
    // Quality runs from 0 to 100, moves 5 per page step and starts at full quality.
    TrackBarCompress->setValue(100);
    LabelCompress->setBuddy(TrackBarCompress);
    setHint(BitBtnMinus, QStringLiteral("Less quality, best compression"));
    setHint(TrackBarCompress, QStringLiteral("Picture quality / jpg compression"));
    setHint(BitBtnPlus, QStringLiteral("Best quality, less compression"));
    for (QWidget* w : {static_cast<QWidget*>(LabelCompress), static_cast<QWidget*>(BitBtnMinus),
                       static_cast<QWidget*>(TrackBarCompress), static_cast<QWidget*>(BitBtnPlus)})
        setHelpNumber(w, 41150);
    // The minus and plus buttons are made square, as wide as their natural height.
    const int square = BitBtnMinus->sizeHint().height();
    BitBtnMinus->setFixedWidth(square);
    BitBtnPlus->setFixedWidth(square);
    // Gives the quality label its first text before any load.
    TrackBarCompressChange();

    // After the original controls: how long the scanner keeps its pictures.
    LabelKeepDays = named(new QLabel(QStringLiteral("&Keep pictures (days, 0 = always):"), this), "LabelKeepDays");
    SpinEditKeepDays = spin(this, "SpinEditKeepDays", 0, 3650, 0,
                            QStringLiteral("Pictures older than this are deleted by the scanner"), 41160);
    LabelKeepDays->setBuddy(SpinEditKeepDays);

    auto* fields = new QGridLayout;
    fields->addWidget(LabelPrefix, 0, 0);
    fields->addWidget(LabeledEditPrefix, 0, 1);
    fields->addWidget(LabelDossier, 1, 0);
    fields->addWidget(DirectoryEditDirImage, 1, 1, 1, 2);
    fields->addWidget(LabelKeepDays, 2, 0);
    fields->addWidget(SpinEditKeepDays, 2, 1);
    fields->setColumnStretch(2, 1);
    // Wide enough for about five wide letters plus a margin, which fits the three-character
    // prefix.
    LabeledEditPrefix->setMaximumWidth(LabeledEditPrefix->fontMetrics().horizontalAdvance(QStringLiteral("WWWWW")) + 12);

    auto* quality = new QHBoxLayout;
    quality->addWidget(LabelCompress);
    quality->addWidget(BitBtnMinus);
    quality->addWidget(TrackBarCompress, 1);
    quality->addWidget(BitBtnPlus);

    auto* column = new QVBoxLayout(this);
    column->addWidget(RadioGroupFrequence);
    column->addLayout(fields);
    column->addWidget(CheckBoxDate);
    column->addLayout(quality);
    column->addStretch(1);

    // These controls need no handling of their own, so their changes go straight to the form.
    const auto changed = [this] { m_form.AControlChange(); };
    connect(RadioGroupFrequence, &RadioGroup::indexChanged, this, changed);
    connect(CheckBoxDate, &QCheckBox::toggled, this, changed);
    connect(SpinEditKeepDays, &QSpinBox::valueChanged, this, changed);
    connect(DirectoryEditDirImage, &FilenameEdit::textChanged, this, changed);
    connect(LabeledEditPrefix, &QLineEdit::textChanged, this, &PagePictures::LabeledEditPrefixChange);
    connect(TrackBarCompress, &QSlider::valueChanged, this, &PagePictures::TrackBarCompressChange);
    connect(BitBtnMinus, &QPushButton::clicked, this, &PagePictures::BitBtnMinusClick);
    connect(BitBtnPlus, &QPushButton::clicked, this, &PagePictures::BitBtnPlusClick);
}

// Runs LabeledEditPrefixExit when the prefix edit is left; the event is still passed on, so the
// edit handles it as usual.
bool PagePictures::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LabeledEditPrefix && isFieldExit(event))
        LabeledEditPrefixExit();
    return QWidget::eventFilter(watched, event);
}

void PagePictures::load(const ImageSettings& s)
{
    RadioGroupFrequence->setItemIndex(s.frequency);
    // Clearing first makes any non-empty stored prefix a real change, so LabeledEditPrefixChange
    // filters and cuts it like typed text.
    LabeledEditPrefix->clear();
    LabeledEditPrefix->setText(fromSettingsText(s.prefix));
    // An empty stored folder leaves the edit and its browser start folder as they were.
    if (!s.folder.empty()) {
        DirectoryEditDirImage->setText(fromSettingsText(s.folder));
        DirectoryEditDirImage->setInitialDir(fromSettingsText(s.folder));
    }
    CheckBoxDate->setChecked(s.date);
    TrackBarCompress->setValue(s.quality);
    // Called again because setValue sends no change when the slider already holds the stored
    // value, and the label must still match it.
    TrackBarCompressChange();
    SpinEditKeepDays->setValue(s.keepDays);
}

void PagePictures::save(ImageSettings& s) const
{
    // A negative index is stored as 0, the first choice.
    s.frequency = std::max(0, RadioGroupFrequence->itemIndex());
    s.prefix = toSettingsText(LabeledEditPrefix->text());
    s.folder = toSettingsText(DirectoryEditDirImage->text());
    s.date = CheckBoxDate->isChecked();
    s.quality = TrackBarCompress->value();
    s.keepDays = SpinEditKeepDays->value();
}

void PagePictures::TrackBarCompressChange()
{
    LabelCompress->setText(labelText(QStringLiteral("&Quality:\r%1%").arg(TrackBarCompress->value())));
    m_form.SetModified(true);
}

void PagePictures::BitBtnMinusClick()
{
    // At 0 or 100 the slider keeps its value and sends no change, so the label is refreshed by the
    // explicit call instead.
    TrackBarCompress->setValue(TrackBarCompress->value() - 1);
    TrackBarCompressChange();
}

void PagePictures::BitBtnPlusClick()
{
    TrackBarCompress->setValue(TrackBarCompress->value() + 1);
    TrackBarCompressChange();
}

// Pasting "a b*cdef" keeps "abcdef" and cuts it to "abc". The setText below re-enters this method
// once with text that is already clean, so that second pass changes nothing.
void PagePictures::LabeledEditPrefixChange()
{
    // Typed characters are filtered; pasted ones are not, so cut here too.
    const QString text = LabeledEditPrefix->text();
    QString kept;
    for (QChar c : text)
        if (prefixCharAllowed(c))
            kept += c;
    kept = kept.left(3);
    // Only a changed text is written back, which ends the re-entry.
    if (kept != text)
        LabeledEditPrefix->setText(kept);
    m_form.SetModified(true);
}

void PagePictures::LabeledEditPrefixExit()
{
    // An empty prefix is not kept; it falls back to "ORV".
    if (LabeledEditPrefix->text().isEmpty())
        LabeledEditPrefix->setText(QStringLiteral("ORV"));
}

} // namespace orv
