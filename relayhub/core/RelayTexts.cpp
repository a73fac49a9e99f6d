/*
 * Resolves a text ID to a string in three steps: the installed source, the built-in table, and
 * last the number itself. A caller therefore gets something to show for an ID that neither knows.
 */
#include "relayhub/core/RelayTexts.h"

#include <map>

#include "textids/Relayhub.h"

namespace relayhub {
namespace {

// A function-local static is built on first use, so texts can be requested during static
// initialisation elsewhere.
std::function<std::string(int)>& Source()
{
    static std::function<std::string(int)> source;
    return source;
}

const std::map<int, const char*>& DefaultTexts()
{
    // Some entries end in a space because callers append the next word directly; trimming them
    // would run words together in log details.
    static const std::map<int, const char*> texts = {
        {textids::relayhub::kLocalSettings136, "本地配置"},
        {textids::relayhub::kChannel, "通道 "},
        {textids::relayhub::kDVS, "DVS "},
        {textids::relayhub::kAdd, "添加 "},
        {textids::relayhub::kChange, "修改 "},
        {textids::relayhub::kDelete, "删除"},
        {textids::relayhub::kLogin, "登录"},
        {textids::relayhub::kExit, "退出"},
        {textids::relayhub::kYouHaveNoRightToDo, "没有访问权限"},
        {textids::relayhub::kDatabaseCannotBeOpened, "打开数据库失败"},
        {textids::relayhub::kDatabaseCannotBeRead, "读取数据库失败"},
        {textids::relayhub::kIPCamera, "IP Camera"},
        {textids::relayhub::kDatabaseCannotBeOpenedBackupWill, "连接系统数据库失败,将尝试使用备份数据库,部分数据可能丢失"},
        {textids::relayhub::kSettingsTakeEffectWhenServerIs, "重新启动服务后,设置参数生效"},
        {textids::relayhub::kFailedToSetUpSocket, "Failed to set socket io!"},
        {textids::relayhub::kFailedToConnectServer, "Failed to connect the server!"},
        {textids::relayhub::kConnectingToServerTimedOut, "It's timeout to connect to Server!"},
        {textids::relayhub::kFailedToSetAlarmState, "Set Alarm status failed!"},
        {textids::relayhub::kAtMost200Devices, "Max device count <= 200."},
    };
    return texts;
}

}  // namespace

std::string RelayText(int id)
{
    if (Source()) {
        // An empty answer counts as "not known" and falls through to the table.
        std::string text = Source()(id);
        if (!text.empty())
            return text;
    }
    const auto& texts = DefaultTexts();
    auto it = texts.find(id);
    // An ID found nowhere comes out as its decimal digits.
    return it == texts.end() ? std::to_string(id) : it->second;
}

// An empty function restores the built-in texts. There is no lock, so install the source before
// other threads request texts.
void SetRelayTextSource(std::function<std::string(int)> source) { Source() = std::move(source); }

}  // namespace relayhub
