// Draws the schedule editor with a typical week and saves it as a PNG:
//   period_screenshot OUTPUT.png
#include "gui/PeriodGrid.h"
#include "ManualClock.h"
#include "gui/TFormPeriod.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

// Away on weekdays from 07:45 to 18:15, every night from 23:30 to 06:00,
// Saturday afternoon from 14:00 to 20:00.
std::string typicalWeek()
{
    std::string bytes(672, '\0');
    const auto on = [&](int day, int first, int last) {
        for (int slot = first; slot <= last; ++slot)
            bytes[static_cast<std::size_t>((day - 1) * 96 + slot)] = 1;
    };
    for (int day = 1; day <= 7; ++day) {
        on(day, 0, 23);
        on(day, 94, 95);
    }
    for (int day = 2; day <= 6; ++day)
        on(day, 31, 72);
    on(7, 56, 79);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: period_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orv_SCHEDULE.DAT"));
    QFile file(path);
    const std::string week = typicalWeek();
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(week.data(), static_cast<qint64>(week.size())) != static_cast<qint64>(week.size())) {
        std::fprintf(stderr, "period_screenshot: cannot write the schedule\n");
        return 1;
    }
    file.close();

    // Wednesday 10:37, the Friday and Saturday evenings selected, the mouse
    // on the present quarter hour.
    const orv::LocalMoment now = orv::LocalMoment::at(4, 10, 37);
    orv::test::MomentClock clock(now);
    orv::TFormPeriod form(nullptr, path.toStdString(), true, clock);
    form.show();
    auto* grid = form.findChild<orv::PeriodGrid*>(QStringLiteral("DrawGridPeriod"));
    grid->select(QPoint(76, 6), QPoint(83, 7));
    QTest::mouseMove(grid, grid->cellRect(42, 4).center());

    int status = 1;
    QTimer::singleShot(300, [&] {
        const QPixmap shot = form.grab();
        QDir().mkpath(QFileInfo(output).absolutePath());
        status = shot.save(output, "PNG") ? 0 : 1;
        if (status == 0)
            std::printf("%s (%dx%d)\n", qPrintable(output), shot.width(), shot.height());
        app.quit();
    });
    app.exec();
    return status;
}
