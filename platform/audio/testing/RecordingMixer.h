#pragma once
// A mixer for tests: a selector and two volume controls held in memory, the
// calls made on it recorded, and changes "from another program" made by the
// test through Change(). Header only; one thread at a time, like the mixer.

#include <map>
#include <string>
#include <vector>

#include "audio/Mixer.h"

namespace tarvo::audio::testing {

class RecordingMixer final : public Mixer {
public:
    SelectorKind kind = SelectorKind::Multiplexer;
    std::vector<SelectorItem> items;
    std::vector<bool> values;
    std::map<RecordSource, long> maximum;  // missing: no volume control
    std::map<RecordSource, long> volume;
    std::vector<std::vector<bool>> writtenValues;               // every SetValues
    std::vector<std::pair<RecordSource, long>> writtenVolumes;  // every SetVolume

    SelectorKind Kind() const override { return kind; }
    std::vector<SelectorItem> Items() const override { return items; }
    std::vector<bool> Values() const override { return values; }
    bool SetValues(const std::vector<bool>& v) override
    {
        writtenValues.push_back(v);
        values = v;
        return true;
    }
    long VolumeMax(RecordSource source) const override
    {
        const auto it = maximum.find(source);
        return it == maximum.end() ? 0 : it->second;
    }
    std::optional<long> Volume(RecordSource source) const override
    {
        const auto it = volume.find(source);
        return it == volume.end() ? std::nullopt : std::optional<long>(it->second);
    }
    bool SetVolume(RecordSource source, long value) override
    {
        writtenVolumes.emplace_back(source, value);
        volume[source] = value;
        return true;
    }
    void SetChangeHandler(ChangeHandler h) override { handler = std::move(h); }

    // Another program changed a control: the handler hears of it.
    void Change(MixerChange change)
    {
        if (handler)
            handler(change);
    }

    ChangeHandler handler;
};

}  // namespace tarvo::audio::testing
