/*
 * Finds the help number for a help request at a mouse position and shows help from an HTML file.
 * In that file each topic is a section whose id is its number. Full topics and the whole file open
 * through the desktop's URL handler. Popups show a section's plain text at the mouse.
 */
#include "ContextHelp.h"

#include "OptionsWidgets.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWhatsThis>
#include <QWidget>

namespace orv {

namespace {

int ownNumber(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        // A label with a buddy answers for the control it names.
        if (label->buddy())
            return helpNumber(label->buddy());
    }
    return helpNumber(w);
}

QWidget* innermostAt(QWidget* item, QPoint globalPos)
{
    const QPoint local = item->mapFromGlobal(globalPos);
    if (!item->rect().contains(local))
        return nullptr;
    // childAt() skips hidden widgets but, unlike clicks, not disabled ones.
    QWidget* child = item->childAt(local);
    return child ? child : item;
}

} // namespace

int resolveHelpNumber(QWidget* item, QPoint globalPos)
{
    if (!item)
        return 6000;
    QWidget* w = innermostAt(item, globalPos);
    // A point outside item gives null, and item itself is used.
    if (!w)
        w = item;
    int number = ownNumber(w);
    // Example: a control with 0 inside a group with 1234 gives 1234; reaching the top still at 0
    // gives 6000.
    while (number == 0 && w->parentWidget()) {
        w = w->parentWidget();
        number = ownNumber(w);
    }
    return number == 0 ? 6000 : number;
}

QString HtmlHelpViewer::topicText(const QString& html, int topic)
{
    // The non-greedy capture with DotMatchesEverything spans lines and stops at the first closing
    // tag after the matching id.
    const QRegularExpression section(
        QStringLiteral("<section[^>]*\\bid=\"%1\"[^>]*>(.*?)</section>").arg(topic),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    const auto match = section.match(html);
    if (!match.hasMatch())
        return {};
    // Going through a text document drops the markup and decodes entities before trimming.
    return QTextDocumentFragment::fromHtml(match.captured(1)).toPlainText().trimmed();
}

void HtmlHelpViewer::showTopic(int topic)
{
    QUrl url = QUrl::fromLocalFile(m_path);
    url.setFragment(QString::number(topic));
    QDesktopServices::openUrl(url);
}

void HtmlHelpViewer::showPopup(int topic, QPoint globalPos)
{
    QFile file(m_path);
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = topicText(QString::fromUtf8(file.readAll()), topic);
    // An unreadable file and a missing section both fall back to this text.
    if (text.isEmpty())
        text = QStringLiteral("No help topic %1.").arg(topic);
    QWhatsThis::showText(globalPos, text);
}

void HtmlHelpViewer::openHelpFile() { QDesktopServices::openUrl(QUrl::fromLocalFile(m_path)); }

} // namespace orv
