/*
 * Builds a device's web address from its stored host and port and opens it. DeviceWebPageUrl picks
 * the device that supplies host and scheme, checks the values and returns an invalid QUrl on
 * failure, which OpenDeviceWebPage takes as nothing to open.
 */
#include "sharedwindows/DeviceWebPage.h"

#include "devicemodel/CIDevice.h"
#include "ui/ShellOpen.h"

#include <QRegularExpression>

namespace sharedwindows {

namespace {

constexpr int32_t kTypeChannel = 2;
constexpr int32_t kTypeRecorder = 5;

bool IsIPv4(const QString& host)
{
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = dotted.match(host);
    if (!m.hasMatch()) return false;
    // The pattern limits each number to three digits, so toInt cannot overflow; 999 matches it and
    // is refused here.
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255) return false;
    return true;
}

bool IsDnsName(const QString& host)
{
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (host.isEmpty() || host.size() > 253) return false;
    // Empty parts are kept, so "a..b" and a trailing dot fail the label pattern.
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& part : labels)
        if (!label.match(part).hasMatch()) return false;
    // All-numeric names are taken for addresses: only a dotted IPv4 one is.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(host).hasMatch();
}

}  // namespace

bool IsWebHost(const QString& host) { return IsIPv4(host) || IsDnsName(host); }

QUrl DeviceWebPageUrl(const devicemodel::CIDevice& device)
{
    const devicemodel::CIDevice* owner = &device;
    if (device.GetType() == kTypeChannel && device.GetParent() && device.GetParent()->GetType() == kTypeRecorder)
        owner = device.GetParent();
    const QString host = QString::fromStdU16String(owner->GetHost());
    // The port comes from the device itself even when host and scheme come from its recorder.
    const int32_t port = device.GetHttpPort();
    if (!IsWebHost(host) || port < 1 || port > 65535) return {};
    QUrl url;
    url.setScheme(owner->GetField37() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    url.setPort(port);
    return url.isValid() ? url : QUrl();
}

bool OpenDeviceWebPage(const devicemodel::CIDevice& device)
{
    const QUrl url = DeviceWebPageUrl(device);
    return url.isValid() && ui::shellOpen(url.toString());
}

}  // namespace sharedwindows
