#pragma once

// Stores the pictures of the detections: JPEG at "Quality" named Prefix +
// "_YYYY_MM_DD_hh_mm_ss_mmm.jpg" in "Folder", the date and time drawn on it
// with "Date", written under a temporary name and renamed, then named by
// "LastImage" in Orv_IMAGE.DAT. Keeps the folder from filling the disk.

#include "LumaPlane.h"

#include "core/base/Clock.h"
#include "core/settings/PictureName.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::scan {

struct PictureSettings {
    std::string folder;
    std::string prefix = "ORV";
    bool date = true;
    int quality = 90;  // 0..100
    int keepDays = 0;  // 0: no age limit
    // Orv_IMAGE.DAT, where "LastImage" is set; empty: not set.
    std::string imageFile;
};

// The date and time text drawn on a picture: "YYYY-MM-DD hh:mm:ss".
std::string stampText(const PictureStamp& t);

// Encodes packed RGB as a baseline JPEG (libjpeg-turbo); empty on failure.
std::string encodeJpeg(const RgbImage& image, int quality);
// Draws the date text in the bottom-left corner: white letters with a
// dark outline, readable on light and dark scenes.
void drawDateStamp(RgbImage& image, const std::string& text);

// How much room a folder has; nothing when it cannot be told.
struct FolderSpace {
    std::uintmax_t capacity = 0;
    std::uintmax_t available = 0;
};
using SpaceProbe = std::function<std::optional<FolderSpace>(const std::string& folder)>;

class PictureStore {
public:
    using Log = std::function<void(const std::string&)>;
    // Pruning starts below 5 % free or below this many bytes, whichever is more.
    static constexpr std::uintmax_t kMinFreeBytes = 1ull << 30;
    static constexpr int kMinFreePercent = 5;

    PictureStore(PictureSettings settings, Log log);

    // Stores one picture; the path stored, or nothing (logged) when the
    // folder refused it. A refusing folder is logged once until a picture
    // is stored again.
    std::optional<std::string> store(RgbImage picture, const PictureStamp& t);
    // Deletes this prefix's pictures older than KeepDays (by the dates in
    // their names; now is the local time) and, while the disk is short of
    // room, the oldest ones but the newest. Returns how many went.
    int prune(const LocalDateTime& now);

    void setSpaceProbe(SpaceProbe probe) { m_space = std::move(probe); }
    const PictureSettings& settings() const { return m_settings; }
    const std::string& lastPicture() const { return m_last; }

private:
    bool writePicture(const std::string& path, const std::string& bytes, std::string& reason);
    void setLastImage(const std::string& path);
    bool shortOfRoom() const;
    int pruneForSpace();

    PictureSettings m_settings;
    Log m_log;
    SpaceProbe m_space;
    bool m_refusing = false;
    std::string m_last;
};

} // namespace orv::scan
