// Linked into a program of the start-up benchmark: at the first paint of a
// top-level window, once it is drawn, writes the monotonic clock (ns) to the
// file named by ORV_FIRST_PAINT_FILE and ends the process at once (nothing
// is saved, no window is closed).
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(object);
        if (!m_seen && event->type() == QEvent::Paint && widget && widget->isWindow()) {
            m_seen = true;
            // The paint is flushed to the screen before the loop turns again.
            QTimer::singleShot(0, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (const char* path = std::getenv("ORV_FIRST_PAINT_FILE")) {
                    if (FILE* f = std::fopen(path, "w")) {
                        std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                        std::fclose(f);
                    }
                }
                ::_exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void installFirstPaintProbe()
{
    qApp->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintProbe)
