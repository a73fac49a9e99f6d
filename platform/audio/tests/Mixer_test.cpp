// The recording mixer: which card is the capture device's, how a source is
// chosen on the selector kinds, and the ALSA backend on a machine without
// sound cards.

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/Mixer.h"
#include "audio/testing/RecordingMixer.h"

namespace {

using namespace tarvo::audio;
using tarvo::audio::testing::RecordingMixer;

TEST(Mixer, ChoosesTheCardOfTheCaptureDevice)
{
    // The card numbers 0 and 2 skip 1, so an answer that is a list position instead of a card
    // number fails: the USB card sits at position 1 but must give 2.
    const std::vector<std::pair<int, std::string>> two = {{0, "HDA Intel PCH"}, {2, "USB Audio Device"}};
    struct Case {
        std::vector<std::pair<int, std::string>> cards;
        std::vector<std::string> devices;
        // -1 stands for no card. With two cards a device name has to fit, and a later device may
        // supply it; a lone card is expected even when no name fits, so "Generic" with "pulse
        // input" gives 1.
        int card;
    } cases[] = {
        {two, {"USB Audio Device, USB Audio"}, 2},
        {two, {"Monitor of Built-in", "HDA Intel PCH, ALC892 Analog"}, 0},
        {two, {"Some other input"}, -1},
        {two, {}, -1},
        {{{1, "Generic"}}, {"pulse input"}, 1},
        {{}, {"HDA Intel PCH"}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseCaptureCard(c.cards, c.devices), c.card) << (c.devices.empty() ? "" : c.devices[0]);
}

// Items and values run in parallel by index: Line and Stereo Mix start on, Mic starts off. Line
// carries no RecordSource, so it stands for an item that cannot be asked for.
RecordingMixer ThreeItems(SelectorKind kind)
{
    RecordingMixer m;
    m.kind = kind;
    m.items = {{"Line", std::nullopt}, {"Mic", RecordSource::Microphone}, {"Stereo Mix", RecordSource::StereoMix}};
    m.values = {true, false, true};
    return m;
}

TEST(Mixer, SelectingASourceTurnsTheOtherItemsOffOnSelectors)
{
    struct Case {
        SelectorKind kind;
        // Starting from on, off, on, the first two kinds must end with just Mic on, while Other
        // turns Mic on and leaves the rest.
        std::vector<bool> after;
    } cases[] = {
        {SelectorKind::Multiplexer, {false, true, false}},
        {SelectorKind::Mixer, {false, true, false}},
        {SelectorKind::Other, {true, true, true}},
    };
    for (const Case& c : cases) {
        RecordingMixer m = ThreeItems(c.kind);
        EXPECT_FALSE(IsSourceSelected(m, RecordSource::Microphone));
        ASSERT_TRUE(SelectSource(m, RecordSource::Microphone));
        EXPECT_EQ(m.values, c.after);
        EXPECT_TRUE(IsSourceSelected(m, RecordSource::Microphone));
    }
}

TEST(Mixer, AMissingItemIsNeitherFoundNorSelected)
{
    RecordingMixer m = ThreeItems(SelectorKind::Multiplexer);
    // Both lists shrink together to stay parallel. A refused selection must also write nothing,
    // which the empty writtenValues shows.
    m.items.pop_back();
    m.values.pop_back();
    EXPECT_EQ(FindSelectorItem(m, RecordSource::StereoMix), -1);
    EXPECT_FALSE(SelectSource(m, RecordSource::StereoMix));
    EXPECT_TRUE(m.writtenValues.empty());
    m.values.clear();  // the values cannot be read
    EXPECT_FALSE(IsSourceSelected(m, RecordSource::Microphone));
}

TEST(Mixer, AComputerWithoutSoundCardsHasNoMixer)
{
    if (std::filesystem::exists("/proc/asound/cards"))
        GTEST_SKIP() << "this computer has ALSA sound cards";
    EXPECT_EQ(OpenRecordingMixer(), nullptr);
}

}  // namespace
