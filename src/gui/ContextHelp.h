#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace orv {

// Shows help topics. The dialog asks for a full topic (negative help
// numbers, given here as the positive topic number) or a popup at the mouse.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void showTopic(int topic) = 0;
    virtual void showPopup(int topic, QPoint globalPos) = 0;
    virtual void openHelpFile() = 0;
    virtual void closeHelp() {}
};

// The help file is HTML beside the executable, one section per topic,
// anchored by its number: full topics open in the desktop's browser,
// popups show the section's text at the mouse.
class HtmlHelpViewer : public HelpViewer {
public:
    explicit HtmlHelpViewer(QString path) : m_path(std::move(path)) {}
    void showTopic(int topic) override;
    void showPopup(int topic, QPoint globalPos) override;
    void openHelpFile() override;

    // The plain text of a topic's section; empty when the file or the
    // section is missing.
    static QString topicText(const QString& html, int topic);

private:
    QString m_path;
};

// The help number that answers a help request for `item` with the mouse
// at globalPos, by the dialog's rule: the innermost control under the mouse
// within item (disabled ones included), else item; a label answers with its
// buddy's number when it has one; 0 climbs to the parent; a final 0 is 6000.
int resolveHelpNumber(QWidget* item, QPoint globalPos);

} // namespace orv
