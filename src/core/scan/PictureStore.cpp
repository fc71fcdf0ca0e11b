/*
 * Writes detection pictures to the configured folder and keeps that folder within bounds. store()
 * stamps the date on its own copy of the image, encodes it as JPEG, picks a free file name, writes
 * it atomically, records it as LastImage, then prunes for space. prune() deletes this prefix's
 * pictures older than keepDays, then runs the same space pruning. Both pruning paths spare the
 * picture stored last (m_last). The free-space test goes through a replaceable probe, which
 * defaults to statvfs.
 */
#include "PictureStore.h"

#include "core/platform/AtomicFile.h"
#include "core/settings/ProfileFile.h"
#include "core/settings/Settings.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace orv::scan {

namespace {

// pub must stay the first member: failJpeg casts the library's error-manager pointer back to the
// whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
};

void failJpeg(j_common_ptr info)
{
    // Replaces libjpeg's default error exit, which would end the process, with a jump back to the
    // setjmp in encodeJpeg.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The days since 1970-01-01 of a civil date (proleptic Gregorian).
long daysFromCivil(int y, int m, int d)
{
    using namespace std::chrono;
    return sys_days(year(y) / month(static_cast<unsigned>(m)) / day(static_cast<unsigned>(d))).time_since_epoch().count();
}

// The date in a picture's name, as days since 1970; nothing when unreadable.
std::optional<long> pictureDay(const std::string& name)
{
    const std::string aligned = alignedPictureName(name);
    if (aligned.size() < 14)
        return std::nullopt;
    // Year, month and day are read at fixed offsets 4, 9 and 12 of the aligned name. A name
    // shorter than 14 characters, or digits that form no valid date, gives nothing, and prune then
    // leaves that file alone.
    const int y = std::atoi(aligned.substr(4, 4).c_str());
    const int m = std::atoi(aligned.substr(9, 2).c_str());
    const int d = std::atoi(aligned.substr(12, 2).c_str());
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                           std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok())
        return std::nullopt;
    return daysFromCivil(y, m, d);
}

std::optional<FolderSpace> systemSpace(const std::string& folder)
{
    struct statvfs s {};
    if (::statvfs(folder.c_str(), &s) != 0)
        return std::nullopt;
    // f_bavail counts only the blocks open to unprivileged users, so available may be less than
    // the truly free space.
    return FolderSpace{static_cast<std::uintmax_t>(s.f_blocks) * s.f_frsize,
                       static_cast<std::uintmax_t>(s.f_bavail) * s.f_frsize};
}

} // namespace

std::string stampText(const PictureStamp& t)
{
    char text[64];
    // Each modulo keeps a field within its printed width, so the text keeps its fixed layout (a
    // year of 12345 prints as 2345).
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100, t.day % 100,
                  t.hour % 100, t.minute % 100, t.second % 100);
    return text;
}

std::string encodeJpeg(const RgbImage& image, int quality)
{
    // Rejects empty images, sizes beyond libjpeg's limit and pixel buffers shorter than width *
    // height * 3 bytes, so no row read can pass the end.
    if (image.width <= 0 || image.height <= 0 || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        return {};
    jpeg_compress_struct info{};
    JpegError err;
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = failJpeg;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Every libjpeg error lands here: the compressor and any output buffer are released, and the
    // empty string reports failure.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // libjpeg allocates and grows buffer itself, which is why it is released with free() on both
    // the error path and the normal path.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 0 is not a JPEG quality; 1 is the strongest compression.
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

void drawDateStamp(RgbImage& image, const std::string& text)
{
    if (image.width < 8 || image.height < 8 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        return;
    // Only the strip the text covers goes through cairo.
    const double size = std::max(8.0, image.height / 22.0);
    const int margin = static_cast<int>(size / 3);
    const int strip = std::min(image.height, static_cast<int>(size * 1.6) + margin);
    const int top = image.height - strip;
    // RGB24 holds one 32-bit word per pixel with red, green and blue in the low three bytes,
    // matching the shifts in both copy loops.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, strip);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // Flush before touching the pixel data directly, and mark dirty after, so cairo neither holds
    // stale pending drawing nor misses the copied pixels.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto rgb = [&](int x, int y) { return &image.pixels[(static_cast<std::size_t>(top + y) * image.width + x) * 3]; };
    for (int y = 0; y < strip; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = rgb(x, y);
            out[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    }
    cairo_surface_mark_dirty(surface);

    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    // White letters with a dark outline read on any scene.
    cairo_move_to(cr, margin, strip - margin - size * 0.2);
    cairo_text_path(cr, text.c_str());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, std::max(2.0, size / 6));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The outline is stroked first and the white fill laid over the kept path, so only the outer
    // half of the black stroke stays visible.
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    // Copies the drawn strip back into the RGB bytes. The unused top byte of each word is dropped.
    for (int y = 0; y < strip; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = rgb(x, y);
            p[0] = static_cast<std::uint8_t>(in[x] >> 16);
            p[1] = static_cast<std::uint8_t>(in[x] >> 8);
            p[2] = static_cast<std::uint8_t>(in[x]);
        }
    }
    cairo_surface_destroy(surface);
}

PictureStore::PictureStore(PictureSettings settings, Log log)
    : m_settings(std::move(settings)), m_log(std::move(log)), m_space(systemSpace)
{
}

std::optional<std::string> PictureStore::store(RgbImage picture, const PictureStamp& t)
{
    if (m_settings.date)
        drawDateStamp(picture, stampText(t));
    const std::string bytes = encodeJpeg(picture, m_settings.quality);
    if (bytes.empty()) {
        m_log("Error: the picture could not be encoded (" + std::to_string(picture.width) + "x" +
              std::to_string(picture.height) + ")");
        return std::nullopt;
    }
    // Two pictures in one millisecond (a replay) keep distinct names.
    PictureStamp stamp = t;
    std::string path = m_settings.folder + "/" + pictureFileName(m_settings.prefix, stamp);
    std::error_code ec;
    // The millisecond field is bumped until the name is free. At 999 the search stops and that
    // name is used.
    while (fs::exists(path, ec) && stamp.millis < 999) {
        ++stamp.millis;
        path = m_settings.folder + "/" + pictureFileName(m_settings.prefix, stamp);
    }
    std::string reason;
    if (!writePicture(path, bytes, reason)) {
        // m_refusing makes a failing folder log once. The first success after it logs the recovery
        // and clears the flag.
        if (!m_refusing)
            m_log("Error: cannot store pictures in " + m_settings.folder + " (" + reason + ")");
        m_refusing = true;
        return std::nullopt;
    }
    if (m_refusing)
        m_log("# Pictures are stored again in " + m_settings.folder);
    m_refusing = false;
    // m_last must be set before pruneForSpace, which spares this path.
    m_last = path;
    setLastImage(path);
    pruneForSpace();
    return path;
}

bool PictureStore::writePicture(const std::string& path, const std::string& bytes, std::string& reason)
{
    std::error_code ec;
    // Checked first so a missing folder gives a plain reason instead of a write error.
    if (!fs::is_directory(m_settings.folder, ec)) {
        reason = "no such folder";
        return false;
    }
    try {
        // A temporary name beside it, then a rename: a reader never sees
        // half a picture, and a refused write leaves nothing behind.
        writeFileAtomically(path, bytes, FileAccess::Normal, FileSync::Durable);
    } catch (const FileWriteError& e) {
        reason = e.what();
        return false;
    }
    return true;
}

void PictureStore::setLastImage(const std::string& path)
{
    if (m_settings.imageFile.empty())
        return;
    try {
        ProfileFile f = ProfileFile::loadForUpdate(m_settings.imageFile);
        f.writeString(kSetupSection, "LastImage", path);
        f.save(m_settings.imageFile);
    } catch (const FileWriteError& e) {
        m_log(std::string("Error: ") + e.what());
    }
}

bool PictureStore::shortOfRoom() const
{
    // With no probe, an unknown reading or a zero capacity, the folder never counts as short, so
    // nothing is pruned for space.
    if (!m_space)
        return false;
    const auto space = m_space(m_settings.folder);
    if (!space || space->capacity == 0)
        return false;
    // Either limit triggers it. With 100 GiB capacity and 4 GiB available, 400 < 500 fails the 5 %
    // test even though 4 GiB passes the byte floor.
    return space->available < kMinFreeBytes || space->available * 100 < space->capacity * kMinFreePercent;
}

namespace {

// This prefix's pictures in the folder, oldest first (names sort by date).
std::vector<fs::path> ownPictures(const std::string& folder, const std::string& prefix)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // A listing error ends the scan quietly and returns what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isPictureFileName(name, prefix) && it->is_regular_file(ec))
            found.push_back(it->path());
    }
    // All paths share one folder, so sorting whole paths sorts by file name.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

int PictureStore::pruneForSpace()
{
    if (!shortOfRoom())
        return 0;
    const auto pictures = ownPictures(m_settings.folder, m_settings.prefix);
    int removed = 0;
    std::error_code ec;
    // The newest picture stays, and the one just stored (LastImage) even
    // when an older clock reading named it before others: the alarm
    // actions are about to send it.
    for (std::size_t i = 0; i + 1 < pictures.size() && shortOfRoom(); ++i)
        if (pictures[i].string() != m_last && fs::remove(pictures[i], ec))
            ++removed;
    if (removed > 0)
        m_log("# Little room left in " + m_settings.folder + ": " + std::to_string(removed) +
              " oldest pictures deleted");
    return removed;
}

int PictureStore::prune(const LocalDateTime& now)
{
    int removed = 0;
    if (m_settings.keepDays > 0) {
        const long today = daysFromCivil(now.year, now.month, now.day);
        std::error_code ec;
        for (const fs::path& p : ownPictures(m_settings.folder, m_settings.prefix)) {
            const auto day = pictureDay(p.filename().string());
            // A picture is deleted only when its age in days exceeds keepDays. With keepDays 7,
            // one dated 8 days back goes and one dated 7 days back stays.
            if (day && today - *day > m_settings.keepDays && p.string() != m_last && fs::remove(p, ec))
                ++removed;
        }
        if (removed > 0)
            m_log("# " + std::to_string(removed) + " pictures older than " + std::to_string(m_settings.keepDays) +
                  " days deleted");
    }
    return removed + pruneForSpace();
}

} // namespace orv::scan
