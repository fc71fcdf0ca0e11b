/*
 * Turns each analysed picture's detection into numbered events and says which pictures to store.
 * picture() calls tick() first, so an event whose last detection is at least endAfter old ends
 * before this picture can start the next one. While an event runs, its end moves to each new
 * detection. A new event clears the last store time, so its first picture is always stored.
 */
#include "MotionEvents.h"

#include <algorithm>

namespace orv::scan {

// Once 2 * kKeptPictures paths are held, the oldest of the newer half goes before each push. With
// 128 held, index 64 is erased and the new path appended, leaving the first 64 and the newest 64.
void MotionEvent::addPicture(const std::string& path)
{
    ++pictureCount;
    if (pictures.size() >= 2 * kKeptPictures)
        pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(kKeptPictures));
    pictures.push_back(path);
}

MotionEvents::Outcome MotionEvents::picture(std::chrono::milliseconds now, const LocalDateTime& local, bool detected,
                                            double share)
{
    Outcome out;
    out.ended = tick(now);
    if (!detected)
        return out;
    if (!m_current) {
        MotionEvent e;
        e.number = ++m_count;
        e.start = now;
        e.startLocal = local;
        m_current = std::move(e);
        m_lastStored.reset();
        out.step = Step::Started;
    } else {
        out.step = Step::Continued;
    }
    m_current->end = now;
    m_current->peakShare = std::max(m_current->peakShare, share);
    // The first picture at once, then one per analysed picture with motion,
    // no closer together than the minimum interval.
    if (!m_lastStored || now - *m_lastStored >= m_rules.minPictureInterval) {
        out.store = true;
        m_lastStored = now;
    }
    return out;
}

bool MotionEvents::tick(std::chrono::milliseconds now)
{
    if (!m_current || now - m_current->end < m_rules.endAfter)
        return false;
    return finish();
}

bool MotionEvents::finish()
{
    if (!m_current)
        return false;
    m_current->finished = true;
    m_last = std::move(*m_current);
    m_current.reset();
    return true;
}

std::optional<std::chrono::milliseconds> MotionEvents::endsAt() const
{
    if (!m_current)
        return std::nullopt;
    return m_current->end + m_rules.endAfter;
}

} // namespace orv::scan
