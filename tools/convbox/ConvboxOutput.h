#pragma once
// Where Convbox writes a conversion: "<output folder>/<FORMAT>_<YYYY-MM-DD>/<name>"
// where FORMAT is the format's name ("AVI", "H264" or "MP4") and name is the
// source file's name cut at its last dot, followed by the format's
// extension (".avi", ".h264" or ".mp4"). An output never replaces
// its source or a file that exists, nor a name handed out before in this
// run: "<name>(2)<ext>", "(3)" and so on are taken instead.

#include <QDate>
#include <QString>
#include <filesystem>
#include <set>

class ConvboxOutput {
public:
    enum Format { kAvi = 0,
                  kH264 = 1,
                  kMp4 = 2 };

    // The format's folder of the day below the output folder.
    static std::filesystem::path DayFolder(const QString& outputFolder, const QDate& day, int format);
    // A free output path for the source; remembered as taken.
    std::filesystem::path Take(const QString& outputFolder, const QDate& day, const QString& source, int format);

private:
    std::set<std::filesystem::path> m_taken;
};
