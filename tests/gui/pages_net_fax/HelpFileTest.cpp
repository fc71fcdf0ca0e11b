#include "NetFaxFixture.h"

#include "gui/ContextHelp.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace orv::test {
namespace {

QString readHelp(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::filesystem::path envDir(const char* name)
{
    const char* dir = std::getenv(name);
    return dir ? dir : "";
}

std::filesystem::path binDir() { return envDir("ORV_BIN_DIR"); }
std::filesystem::path sourceDir() { return envDir("ORV_SOURCE_DIR"); }

class HelpFile : public NetFaxFixture {};

TEST_F(HelpFile, SitsBesideTheExecutablesAsWritten)
{
    const std::filesystem::path installed = binDir() / "OrvEN32.html";
    ASSERT_TRUE(std::filesystem::exists(installed)) << installed;
    EXPECT_EQ(readFile(installed), readFile(sourceDir() / "resources/help/OrvEN32.html"));
}

TEST_F(HelpFile, EveryNumberTheDialogCarriesHasATopic)
{
    const QString html = readHelp(binDir() / "OrvEN32.html");
    ASSERT_FALSE(html.isEmpty());
    open();
    // Hidden pages and sheets are walked too: every control the user can
    // meet, whatever the locks and the connection type.
    std::set<int> numbers = {6000, 40000};
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (const int n = helpNumber(w))
            numbers.insert(n < 0 ? -n : n);
    }
    const int own = helpNumber(form.get());
    if (own)
        numbers.insert(own < 0 ? -own : own);
    EXPECT_GT(numbers.size(), 60u);
    for (int n : numbers) {
        const QString text = HtmlHelpViewer::topicText(html, n);
        EXPECT_FALSE(text.isEmpty()) << "no help topic " << n;
        // A heading and at least one sentence.
        EXPECT_TRUE(text.contains(QLatin1Char('\n')) && text.contains(QLatin1Char('.'))) << "topic " << n;
    }
}

TEST_F(HelpFile, TopicsAreUniqueAndPlainNumbers)
{
    const QString html = readHelp(sourceDir() / "resources/help/OrvEN32.html");
    const QRegularExpression id(QStringLiteral("<section[^>]*\\bid=\"([^\"]*)\""));
    QSet<QString> seen;
    auto it = id.globalMatch(html);
    while (it.hasNext()) {
        const QString n = it.next().captured(1);
        bool number = false;
        EXPECT_GT(n.toInt(&number), 0) << n.toStdString();
        EXPECT_TRUE(number) << n.toStdString();
        EXPECT_FALSE(seen.contains(n)) << "topic " << n.toStdString() << " twice";
        seen.insert(n);
    }
    EXPECT_EQ(html.count(QStringLiteral("<section")), html.count(QStringLiteral("</section>")));
    EXPECT_GT(seen.size(), 60);
}

} // namespace
} // namespace orv::test
