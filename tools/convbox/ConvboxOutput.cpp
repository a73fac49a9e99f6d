/*
 * Works out where a conversion's output goes; nothing is created on disk here. Take cuts the
 * source's name, places it in DayFolder's path and counts up from 2 until a name is free, then
 * records it, so two conversions get different paths even before either file exists.
 */
#include "tools/convbox/ConvboxOutput.h"

namespace fs = std::filesystem;

fs::path ConvboxOutput::DayFolder(const QString& outputFolder, const QDate& day, int format)
{
    const char* name = format == kH264 ? "H264_" : format == kMp4 ? "MP4_"
                                                                  : "AVI_";
    return fs::path(outputFolder.toStdString()) / (name + day.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
}

fs::path ConvboxOutput::Take(const QString& outputFolder, const QDate& day, const QString& source, int format)
{
    const fs::path from(source.toStdString());
    std::string name = from.filename().string();
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    const char* extension = format == kH264 ? ".h264" : format == kMp4 ? ".mp4"
                                                                       : ".avi";
    const fs::path folder = DayFolder(outputFolder, day, format);
    std::error_code ec;
    const auto usable = [&](const fs::path& path) {
        // symlink_status looks at the link itself, so a link whose target is gone also counts as
        // an existing file.
        if (m_taken.count(path) != 0 || fs::exists(fs::symlink_status(path, ec)))
            return false;
        return fs::weakly_canonical(path, ec) != fs::weakly_canonical(from, ec);
    };
    fs::path path = folder / (name + extension);
    for (int n = 2; !usable(path); ++n)
        path = folder / (name + "(" + std::to_string(n) + ")" + extension);
    m_taken.insert(path);
    return path;
}
