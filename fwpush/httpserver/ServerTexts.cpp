/*
 * Turns a text id and its fields into one log line. An installed table replaces the previous one
 * as a whole behind a shared pointer; a writer takes its own reference under the lock, then
 * searches and formats without it. An id the installed table lacks falls back to the built-in
 * texts.
 */
#include "fwpush/httpserver/ServerTexts.h"

#include "fwpush/slogger/Logger.h"

#include <memory>
#include <mutex>

namespace httpserver {

namespace {

const std::map<int, std::string>& BuiltIn()
{
    static const std::map<int, std::string> texts = {
        {kRootUnusableText, "无法打开根目录[%s],服务器无法工作,错误码[%d]."},
        {kConnectionsLoweredText, "最大连接数[%d]超过文件描述符上限所允许的[%d],按[%d]处理."},
        {kListenerUnwatchedText, "无法关联侦听套接字到完成端口,服务器无法工作,错误码[%d]."},
        {kOpenAtStopText, "退出时还有:[%d]个连接,将强制关闭."},
        {kWorkerStoppedText, "服务线程[%d]非正常停止,需要重启服务器才能修复,错误码[%d]."},
        {kAcceptFailedText, "无法接受客户端连接,错误码[%d]."},
        {kDescriptorsOutText, "文件描述符已用尽,暂停接受新连接,有连接关闭后继续(%d次),错误码[%d]."},
        {kReceiveNotArmedText, "[%s:%d] - 无法接收客户端数据,错误码[%d],套接字将被关闭."},
    };
    return texts;
}

std::mutex g_lock;
std::shared_ptr<const std::map<int, std::string>> g_installed;  // guarded by g_lock

}  // namespace

void SetServerTexts(std::map<int, std::string> texts)
{
    // Copied into its final form before the lock is taken, so writers wait only for the pointer
    // swap.
    auto installed = std::make_shared<const std::map<int, std::string>>(std::move(texts));
    std::lock_guard lock(g_lock);
    g_installed = std::move(installed);
}

std::vector<int> ServerTextIds()
{
    std::vector<int> ids;
    for (const auto& [id, text] : BuiltIn())
        ids.push_back(id);
    return ids;
}

void WriteServerText(int level, int id, std::initializer_list<std::string> fields)
{
    std::shared_ptr<const std::map<int, std::string>> installed;
    {
        std::lock_guard lock(g_lock);
        installed = g_installed;
    }
    std::string format;
    if (installed) {
        const auto it = installed->find(id);
        // An empty installed text counts as missing, so the built-in one is used.
        if (it != installed->end() && !it->second.empty())
            format = it->second;
    }
    if (format.empty()) {
        const auto it = BuiltIn().find(id);
        // An id in neither table writes nothing.
        if (it == BuiltIn().end())
            return;
        format = it->second;
    }
    // Passed as an argument of "%s", so a percent sign in the filled text is not read as a format.
    slogger::Write(level, "%s", slogger::FillFields(format, fields).c_str());
}

}  // namespace httpserver
