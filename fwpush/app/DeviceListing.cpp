/*
 * Sorts search replies into device families by the kind and model texts they carry, and lays out
 * the table row that shows a reply. ClassifyReply decides whether a family lists a reply and with
 * which connection flag; RowTexts then builds the cells for the same family number.
 * HasCheckColumns is the one place that tells the two row layouts apart, and PasswordColumn and
 * RowTexts both follow it. No state is kept between calls.
 */
#include "fwpush/app/DeviceListing.h"

#include <string>

#include "store/CommonHelpers.h"

namespace fwpush {

namespace {

using tarvo::discovery::FieldText;

bool Has(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Text of the device's code page, raw bytes as UTF-8 when they do not
// convert.
QString DeviceText(const std::string& bytes, const std::string& codePage)
{
    if (const auto utf8 = tarvo::store::ConvertCodePage(bytes, codePage.c_str(), "UTF-8"))
        return QString::fromStdString(*utf8);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

std::optional<int> ClassifyReply(const tarvo::discovery::SearchReply& reply, int family)
{
    const std::string kind = FieldText(reply.deviceKind);
    const std::string model = FieldText(reply.model);
    // Values other than 1 count as 0 here, while the "DVS" line below passes connectionFlag on as
    // it came.
    const int https = reply.httpsFlag == 1 ? 1 : 0;
    struct Line {
        bool applies;
        int family;
        int flag;
    };
    // The lines may overlap: kind "IPCAMERA" with model "DSR5120" is listed under kFamilyCamera
    // and under kFamilyDoor.
    const Line lines[] = {
        {Has(kind, "DVS"), kFamilyCamera, reply.connectionFlag},
        {Has(kind, "IPCAMERA") && !Has(model, "QVK48"), kFamilyCamera, https},
        {Has(kind, "IPCAMERA") && Has(model, "QVK48"), kFamilyQvk48, https},
        {Has(kind, "DECODER"), kFamilyCamera, 0},
        {Has(kind, "NVR"), kFamilyRecorder, https},
        {Has(kind, "DOORCAM") || Has(kind, "DOORDEV") || Has(model, "IPCAMERA") || Has(model, "DSR5120") ||
             Has(model, "DSR5100"),
         kFamilyDoor, https},
    };
    // The first line that fits both reply and family gives the flag, so order matters where two
    // lines of one family apply.
    for (const Line& line : lines) {
        if (line.applies && line.family == family)
            return line.flag;
    }
    return std::nullopt;
}

bool HasCheckColumns(int family)
{
    return family == kFamilyQvk48 || family == kFamilyDoor;
}

int PasswordColumn(int family)
{
    return HasCheckColumns(family) ? 10 : 9;
}

std::vector<QString> RowTexts(const tarvo::discovery::SearchReply& reply, int family, int number,
                              const std::string& codePage)
{
    using tarvo::discovery::BigEndian32;
    // The cut comes after the conversion, so it counts UTF-16 units and not bytes of the device's
    // code page.
    const auto local = [&](const std::string& text) { return DeviceText(text, codePage).left(127); };
    std::vector<QString> texts = {
        QString::number(number),
        QString::fromStdString(FieldText(reply.deviceKind)) + QLatin1Char(' ') +
            QString::fromUtf8(FieldText(reply.model)).left(127),
        local(FieldText(reply.firmware)),
        local(FieldText(reply.name)),
        QString::fromStdString(FieldText(reply.address)),
        QString::number(BigEndian32(reply.webPort)),
        QString::number(BigEndian32(reply.rtspPort)),
        QString::fromStdString(tarvo::discovery::MacText(reply)),
        QStringLiteral("admin"),
    };
    // Nine cells, 0 to 8, are in place by now. With check columns the password lands at 10,
    // between empty cells 9 and 11; otherwise at 9. PasswordColumn must agree with this.
    if (HasCheckColumns(family))
        texts.insert(texts.end(), {QString(), QStringLiteral("*****"), QString()});
    else
        texts.push_back(QStringLiteral("*****"));
    return texts;
}

}  // namespace fwpush
