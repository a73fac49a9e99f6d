#pragma once
// The mixer of the recording input: which source the computer records from
// (the microphone or the mix of what it plays) and the capture volume of
// each. The interface is what a dialog needs; OpenRecordingMixer() gives the
// ALSA mixer of the card SDL captures from, and tests give a recording
// double.
//
// The selector is a list of items, each on or off: a multiplexer has one
// item on at a time (ALSA's enumerated capture source), a mixer may have
// several on (ALSA's capture switches). Volumes run from 0 to the control's
// maximum. Calls from one thread at a time; the change handler is called on
// the mixer's own thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::audio {

enum class RecordSource { Microphone,
                          StereoMix };

enum class SelectorKind {
    Multiplexer,  // exactly one item on
    Mixer,        // any items on
    Other,        // a control of another class: items are switched alone
};

struct SelectorItem {
    std::string name;
    // What the item records, when it is one of the two sources; a backend
    // recognises them by the names its cards give them.
    std::optional<RecordSource> source;
};

enum class MixerChange { Selector,
                         Volume };

class Mixer {
public:
    virtual ~Mixer() = default;

    virtual SelectorKind Kind() const = 0;
    // The selector's items; empty when it has none or they cannot be read.
    virtual std::vector<SelectorItem> Items() const = 0;
    // On (true) or off per item, in the order of Items(); empty on failure.
    virtual std::vector<bool> Values() const = 0;
    virtual bool SetValues(const std::vector<bool>& values) = 0;

    // The capture volume of a source's own control: maximum 0 when the
    // source has no volume control.
    virtual long VolumeMax(RecordSource source) const = 0;
    virtual std::optional<long> Volume(RecordSource source) const = 0;
    virtual bool SetVolume(RecordSource source, long value) = 0;

    // Called when a control changed, also by another program. Set before
    // the changes matter; null stops the calls.
    using ChangeHandler = std::function<void(MixerChange)>;
    virtual void SetChangeHandler(ChangeHandler handler) = 0;
};

// The item of the selector that records the source, or -1.
int FindSelectorItem(const Mixer& mixer, RecordSource source);
// Whether that item is on; false when it is missing or cannot be read.
bool IsSourceSelected(const Mixer& mixer, RecordSource source);
// Makes the item of the source the one recorded from: a multiplexer's or
// mixer's other items go off, a control of another class keeps them.
bool SelectSource(Mixer& mixer, RecordSource source);

// The ALSA mixer of the card that SDL's first capture device is on (with a
// single card, that card); null when there is no such card or it has no
// capture source selector.
std::unique_ptr<Mixer> OpenRecordingMixer();

// The card whose name one of the capture device names contains; with one
// card and no match, that one; -1 otherwise. Card names by card index.
int ChooseCaptureCard(const std::vector<std::pair<int, std::string>>& cards,
                      const std::vector<std::string>& captureDevices);

}  // namespace tarvo::audio
