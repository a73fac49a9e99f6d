#pragma once
// What the status panel of the tool bar (CSysTable) draws: the CPU and the
// network load as two bars with their texts. The panel window itself
// belongs to the frame; it paints from this model. GUI thread.

#include <cstdint>
#include <string>

namespace client {

class SysTableModel {
public:
    struct Rgb {
        std::uint8_t r = 0, g = 0, b = 0;
        bool operator==(const Rgb&) const = default;
    };
    static constexpr Rgb kFrameColor{127, 127, 127};  // the 3-D frame round each bar
    static constexpr Rgb kBarColor{153, 153, 185};    // a load up to 70 %
    static constexpr Rgb kHighColor{255, 0, 0};       // a load above 70 %
    static constexpr int kHighAbove = 70;

    // Takes new values; false (nothing to repaint) when both are the ones
    // held.
    bool SetLoad(int cpuPercent, int networkPercent);
    int Cpu() const { return m_cpu; }
    int Network() const { return m_network; }
    // The network label (string 344), set when the language changes.
    void SetNetworkLabel(std::u16string label) { m_label = std::move(label); }

    // The bar's colour for a load.
    static Rgb BarColor(int percent) { return percent > kHighAbove ? kHighColor : kBarColor; }
    // The bar's width inside a frame whose inner width is `innerWidth`.
    static int BarWidth(int innerWidth, int percent) { return innerWidth * percent / 100; }
    // "CPU:<value>%" and "<label>:<value>%".
    std::u16string CpuText() const;
    std::u16string NetworkText() const;

private:
    int m_cpu = 0;
    int m_network = 0;
    std::u16string m_label;
};

}  // namespace client
