/*
 * Declares the pictures page, a QWidget that exposes its controls as public pointers. load and
 * save copy those controls from and to ImageSettings, while the Change, Click and Exit handlers
 * keep the quality label, the prefix and the form's modified state in step as the user edits.
 */
#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace orv {

class FilenameEdit;
class RadioGroup;
class TFormOptions;

// "Pictures": how often pictures are taken, their names, folder, quality.
class PagePictures : public QWidget {
    Q_OBJECT
public:
    explicit PagePictures(TFormOptions& form);

    void load(const ImageSettings& s);
    void save(ImageSettings& s) const;

    void TrackBarCompressChange();
    void BitBtnMinusClick();
    void BitBtnPlusClick();
    void LabeledEditPrefixChange();
    // Reached from the event filter when the prefix edit is left, not through a signal.
    void LabeledEditPrefixExit();

    RadioGroup* RadioGroupFrequence;
    QLabel* LabelPrefix;
    QLineEdit* LabeledEditPrefix;
    QCheckBox* CheckBoxDate;
    QLabel* LabelDossier;
    FilenameEdit* DirectoryEditDirImage;
    QLabel* LabelCompress;
    QPushButton* BitBtnMinus;
    QSlider* TrackBarCompress;
    QPushButton* BitBtnPlus;
    QLabel* LabelKeepDays;
    QSpinBox* SpinEditKeepDays;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFormOptions& m_form;
};

} // namespace orv
