/*
 * Holds the last loads and formats them as UTF-16 text.
 */
#include "client/shell/SysTableModel.h"

namespace client {

namespace {

std::u16string Number(int value) {
    const std::string digits = std::to_string(value);
    // Digits and a minus sign are ASCII, so each char widens unchanged.
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

bool SysTableModel::SetLoad(int cpuPercent, int networkPercent) {
    // One changed value is enough: 40/10 to 40/11 returns true.
    if (cpuPercent == m_cpu && networkPercent == m_network) return false;
    m_cpu = cpuPercent;
    m_network = networkPercent;
    return true;
}

std::u16string SysTableModel::CpuText() const { return u"CPU:" + Number(m_cpu) + u"%"; }

// Before a label is set this gives ":0%".
std::u16string SysTableModel::NetworkText() const { return m_label + u":" + Number(m_network) + u"%"; }

}  // namespace client
