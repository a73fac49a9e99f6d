#include "relayhub/core/RelayTexts.h"

#include <map>

namespace relayhub {
namespace {

std::function<std::string(int)>& Source()
{
    static std::function<std::string(int)> source;
    return source;
}

const std::map<int, const char*>& DefaultTexts()
{
    static const std::map<int, const char*> texts = {
        {136, "本地配置"},
        {150, "通道 "},
        {151, "DVS "},
        {154, "添加 "},
        {155, "修改 "},
        {156, "删除"},
        {157, "登录"},
        {158, "退出"},
        {191, "没有访问权限"},
        {192, "打开数据库失败"},
        {193, "读取数据库失败"},
        {239, "IP Camera"},
        {277, "连接系统数据库失败,将尝试使用备份数据库,部分数据可能丢失"},
        {318, "重新启动服务后,设置参数生效"},
        {323, "Failed to set socket io!"},
        {324, "Failed to connect the server!"},
        {325, "It's timeout to connect to Server!"},
        {327, "Set Alarm status failed!"},
        {328, "Max device count <= 200."},
    };
    return texts;
}

}  // namespace

std::string RelayText(int id)
{
    if (Source()) {
        std::string text = Source()(id);
        if (!text.empty())
            return text;
    }
    const auto& texts = DefaultTexts();
    auto it = texts.find(id);
    return it == texts.end() ? std::to_string(id) : it->second;
}

void SetRelayTextSource(std::function<std::string(int)> source) { Source() = std::move(source); }

}  // namespace relayhub
