#pragma once

// Small widgets standing in for the controls the options dialog is made
// of: radio groups with an item index, file and folder fields with a browse
// button, the 16 x 16 status images, typed-character filters, and the help
// numbers every control carries.

#include <QGroupBox>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace orv {

// Help numbers: negative asks for a full topic, positive for a popup, 0 none.
void setHelpNumber(QWidget* widget, int number);
int helpNumber(const QWidget* widget);

// Sets a control's hint (shown as its tooltip).
inline void setHint(QWidget* widget, const QString& hint) { widget->setToolTip(hint); }

// A titled group of radio buttons in columns, with an item index.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent = nullptr);
    int itemIndex() const;
    // -1 clears the selection; other values out of range are ignored.
    void setItemIndex(int index);
    int count() const;
    QRadioButton* button(int index) const;

signals:
    // Fires for every change of the selection, by the user or by code.
    void indexChanged(int index);

private:
    QButtonGroup* m_group;
};

// A file or folder name field with a browse button.
class FilenameEdit : public QWidget {
    Q_OBJECT
public:
    enum class Kind { File, Directory };
    // Replaces the system dialog (tests): gets the start folder, returns the
    // chosen name or nothing when cancelled.
    using Browser = std::function<std::optional<QString>(const QString& startDir)>;

    explicit FilenameEdit(Kind kind, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* browseButton() const { return m_button; }

    void setDialogTitle(const QString& title) { m_title = title; }
    void setFilter(const QString& filter) { m_filter = filter; }
    void setInitialDir(const QString& dir) { m_initialDir = dir; }
    QString initialDir() const { return m_initialDir; }
    void setBrowser(Browser browser) { m_browser = std::move(browser); }

    // Opens the browser as the browse button does.
    void browse();

signals:
    void textChanged(const QString& text);

private:
    Kind m_kind;
    QLineEdit* m_edit;
    QToolButton* m_button;
    QString m_title;
    QString m_filter;
    QString m_initialDir;
    Browser m_browser;
};

// A 16 x 16 picture whose pixels of the bottom-left pixel's colour show the
// button-face colour instead.
class StatusImage : public QWidget {
    Q_OBJECT
public:
    explicit StatusImage(const QImage& image, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    // The picture as painted, on the given background colour.
    static QImage composed(const QImage& image, const QColor& face);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// Swallows typed characters that `allowed` refuses, with the system beep
// when `beep` is set. Control characters (Backspace, Tab, Enter...) pass.
void installCharFilter(QLineEdit* edit, std::function<bool(QChar)> allowed, bool beep);

// The two shared key filters. Address fields: "#", "-", ".", digits, ";",
// "@", ASCII letters and "_". Port fields: digits. Others beep.
void EditAdresseKeyPress(QLineEdit* edit);
void EditPortKeyPress(QLineEdit* edit);

// "\r" in the program's texts as a line break in a label.
QString labelText(const QString& text);

} // namespace orv
