// Saves a picture of every page of the options dialog, as a user sees it
// on a first run, into the folder given as argument.
#include "TempDir.h"

#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"
#include "gui/AppMessageBox.h"
#include "gui/TFormOptions.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    // Boxes asked at load (none on a first run) are answered, not shown.
    orv::ScopedMessageBoxAnswerer answerer([](const orv::MessageBoxRequest&) { return int(orv::IdNo); });

    orv::test::TempDir dir;
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    const orv::SettingsFileSet files(dir.dir() + "orvsetup", dir.dir());
    const orv::SystemDefaults system;
    orv::TFormOptions form(files, system);
    form.show();

    int saved = 0;
    QTimer::singleShot(300, [&] {
        QTabWidget* tabs = form.PageControlOptions();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            const QString name = QStringLiteral("%1/options-%2-%3.png")
                                     .arg(out)
                                     .arg(i + 1, 2, 10, QLatin1Char('0'))
                                     .arg(tabs->tabText(i).replace(QLatin1Char(' '), QLatin1Char('-')).toLower());
            if (form.grab().save(name))
                ++saved;
            // A page with tabs of its own: each further tab too.
            for (QTabWidget* sub : tabs->widget(i)->findChildren<QTabWidget*>()) {
                for (int j = 1; j < sub->count(); ++j) {
                    sub->setCurrentIndex(j);
                    QApplication::processEvents();
                    QString subName = name;
                    subName.replace(QStringLiteral(".png"), QStringLiteral("-%1.png").arg(j + 1));
                    if (form.grab().save(subName))
                        ++saved;
                }
                sub->setCurrentIndex(0);
            }
        }
        std::printf("%d pages saved in %s\n", saved, qPrintable(out));
        form.hide();
        app.quit();
    });
    app.exec();
    return saved > 0 ? 0 : 1;
}
