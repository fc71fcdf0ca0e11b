/*
 * Holds shared widget helpers for the option pages. A help number is stored as a dynamic property.
 * Label text is normalised to "\n" line breaks. Line edits get key filters that take only
 * printable characters and drop those the filter refuses. The file holds three composite widgets:
 * a radio group laid out by columns that reports one index, a line edit with a browse button for a
 * file or a folder, and a 16×16 status picture whose background takes the button colour.
 */
#include "OptionsWidgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QToolButton>

namespace orv {

namespace {

// The dynamic property that setHelpNumber writes and helpNumber reads back.
constexpr const char* kHelpProperty = "orvHelpNumber";

QString withoutTrailingSlash(QString s)
{
    // The loop stops at one character, so "/" stays "/", while "C:/pics//" becomes "C:/pics".
    while (s.size() > 1 && (s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'))))
        s.chop(1);
    return s;
}

// Swallows printable single-character key presses that the predicate refuses. The filter is
// parented to the edit, so it is deleted with the edit.
class CharFilter : public QObject {
public:
    CharFilter(QObject* parent, std::function<bool(QChar)> allowed, bool beep)
        : QObject(parent), m_allowed(std::move(allowed)), m_beep(beep)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // Only one printable character is checked. Backspace, arrows, Enter and keys with no
            // text always pass.
            if (text.size() == 1 && text[0].isPrint() && !m_allowed(text[0])) {
                if (m_beep)
                    QApplication::beep();
                // Returning true consumes the key, so the edit never sees it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QChar)> m_allowed;
    bool m_beep;
};

} // namespace

void setHelpNumber(QWidget* widget, int number) { widget->setProperty(kHelpProperty, number); }

int helpNumber(const QWidget* widget)
{
    const QVariant v = widget->property(kHelpProperty);
    // A widget that was never given a help number reads as 0.
    return v.isValid() ? v.toInt() : 0;
}

QString labelText(const QString& text)
{
    QString s = text;
    // "\r\n" is replaced first so it gives one break. "a\r\nb" becomes "a\nb"; replacing single
    // "\r" first would give "a\n\nb".
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// --- RadioGroup --------------------------------------------------------------

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent), m_group(new QButtonGroup(this))
{
    auto* grid = new QGridLayout(this);
    // Items fill each column top to bottom, and columns must be at least 1. With 5 items in 2
    // columns there are 3 rows: items 0 to 2 go in column 0 and items 3 and 4 in column 1. Each
    // button's id is its index.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        m_group->addButton(b, i);
        grid->addWidget(b, i % rows, i / rows);
    }
    // idToggled fires for the button that is unchecked as well; only the checked one is reported,
    // so a change gives one signal.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit indexChanged(id);
    });
}

// QButtonGroup gives −1 when no button is checked.
int RadioGroup::itemIndex() const { return m_group->checkedId(); }

int RadioGroup::count() const { return static_cast<int>(m_group->buttons().size()); }

QRadioButton* RadioGroup::button(int index) const { return static_cast<QRadioButton*>(m_group->button(index)); }

void RadioGroup::setItemIndex(int index)
{
    if (index < 0) {
        if (auto* b = m_group->checkedButton()) {
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted just for this step.
            m_group->setExclusive(false);
            b->setChecked(false);
            m_group->setExclusive(true);
            // The toggle handler reports only checked buttons, so clearing the group emits −1
            // here. Clearing a group with nothing checked emits nothing.
            emit indexChanged(-1);
        }
        return;
    }
    // An index with no button leaves the selection as it is.
    if (auto* b = m_group->button(index))
        b->setChecked(true);
}

// --- FilenameEdit ------------------------------------------------------------

FilenameEdit::FilenameEdit(Kind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_edit(new QLineEdit(this)), m_button(new QToolButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_edit, 1);
    row->addWidget(m_button);
    m_button->setText(QStringLiteral("..."));
    // Reached with Tab after the field and pressed with Space: a read-only
    // field (the pictures folder) changes through the button alone.
    m_button->setFocusPolicy(Qt::TabFocus);
    // A label's accelerator focuses its buddy (this widget) only when the
    // buddy takes the focus; the field gets it. Tab skips proxied widgets.
    setFocusPolicy(m_edit->focusPolicy());
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &FilenameEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &FilenameEdit::browse);
}

QString FilenameEdit::text() const { return m_edit->text(); }

void FilenameEdit::setText(const QString& text) { m_edit->setText(text); }

void FilenameEdit::browse()
{
    // For a folder, an existing folder typed in the field is cleaned of trailing separators and
    // becomes the start; otherwise m_initialDir is the start.
    if (m_kind == Kind::Directory) {
        // Start in the field's folder when it exists; take the choice only
        // when it exists, without a trailing separator.
        QString start = m_initialDir;
        if (!text().isEmpty()) {
            const QString current = withoutTrailingSlash(text());
            if (QFileInfo(current).isDir()) {
                if (current != text())
                    setText(current);
                start = current;
            }
        }
        std::optional<QString> chosen;
        // A browser callback, when one is set, replaces the system dialog; an empty or missing
        // answer counts as a cancel.
        if (m_browser) {
            chosen = m_browser(start);
        } else {
            const QString dir = QFileDialog::getExistingDirectory(this, m_title, start);
            if (!dir.isEmpty())
                chosen = dir;
        }
        if (!chosen || chosen->isEmpty())
            return;
        const QString name = withoutTrailingSlash(*chosen);
        // A chosen name that is not an existing folder is ignored.
        if (QFileInfo(name).isDir())
            setText(name);
        return;
    }
    std::optional<QString> chosen;
    if (m_browser) {
        chosen = m_browser(m_initialDir);
    } else {
        const QString file = QFileDialog::getOpenFileName(this, m_title, m_initialDir, m_filter);
        if (!file.isEmpty())
            chosen = file;
    }
    if (chosen && !chosen->isEmpty()) {
        setText(*chosen);
        // The next file browse starts in the chosen file's folder.
        m_initialDir = QFileInfo(*chosen).absolutePath();
    }
}

// --- StatusImage -------------------------------------------------------------

StatusImage::StatusImage(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image)
{
    setFixedSize(16, 16);
}

QImage StatusImage::composed(const QImage& image, const QColor& face)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    // The bottom-left pixel's colour is the background key. Every pixel of that colour takes the
    // face colour, so the background matches the palette. A null image is returned as it is.
    const QRgb key = out.pixel(0, out.height() - 1);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (out.pixel(x, y) == key)
                out.setPixel(x, y, face.rgba());
    return out;
}

void StatusImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The image is composed again on every paint with the current button colour, so it follows
    // palette changes, and it is drawn into the fixed 16×16 area.
    p.drawImage(QRect(0, 0, 16, 16), composed(m_image, palette().color(QPalette::Button)));
}

// --- filters -----------------------------------------------------------------

void installCharFilter(QLineEdit* edit, std::function<bool(QChar)> allowed, bool beep)
{
    edit->installEventFilter(new CharFilter(edit, std::move(allowed), beep));
}

void EditAdresseKeyPress(QLineEdit* edit)
{
    installCharFilter(
        edit,
        [](QChar c) {
            // Only ASCII digits, letters and the characters # - . ; @ _ pass; any other printable
            // key beeps and is dropped.
            const char16_t u = c.unicode();
            return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '#' ||
                   u == '-' || u == '.' || u == ';' || u == '@' || u == '_';
        },
        true);
}

void EditPortKeyPress(QLineEdit* edit)
{
    // Only the digits 0 to 9 pass, with a beep for any other printable key.
    installCharFilter(
        edit, [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }, true);
}

} // namespace orv
