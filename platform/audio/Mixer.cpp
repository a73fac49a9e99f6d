/*
 * Finds the card that records, opens its ALSA mixer and turns its controls into a list of on/off
 * items plus two capture volumes that start at 0. The free functions work on any Mixer: they look
 * up an item index in Items() and use it in Values() and SetValues(), so those three must keep one
 * order. For the ALSA mixer, a background thread waits for control events, lets ALSA's callbacks
 * set two flags, then calls the change handler. One lock covers the ALSA handle, another the
 * handler, and the thread never holds both at once.
 */
#include "audio/Mixer.h"
#include "sys/UniqueFd.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "audio/SdlAudio.h"

namespace tarvo::audio {

// The first match wins when several items record the same source, such as "Front Mic" and
// "Internal Mic".
int FindSelectorItem(const Mixer& mixer, RecordSource source)
{
    const std::vector<SelectorItem> items = mixer.Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].source == source)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsSourceSelected(const Mixer& mixer, RecordSource source)
{
    const int item = FindSelectorItem(mixer, source);
    if (item < 0)
        return false;
    const std::vector<bool> values = mixer.Values();
    // Values() is empty when reading fails, so the index is checked against its size and a failed
    // read counts as not selected.
    return static_cast<size_t>(item) < values.size() && values[static_cast<size_t>(item)];
}

// Builds the whole list of values and writes it in one call. With four items and the source at
// index 2, a multiplexer or mixer gets off, off, on, off; for Other, the current values are read
// first and only index 2 changes.
bool SelectSource(Mixer& mixer, RecordSource source)
{
    const int item = FindSelectorItem(mixer, source);
    if (item < 0)
        return false;
    std::vector<bool> values = mixer.Kind() == SelectorKind::Other ? mixer.Values()
                                                                   : std::vector<bool>(mixer.Items().size(), false);
    // For Other, a failed read gives an empty list; returning here avoids writing past its end.
    if (static_cast<size_t>(item) >= values.size())
        return false;
    values[static_cast<size_t>(item)] = true;
    return mixer.SetValues(values);
}

// Device order decides before card order. With cards 0 "HDA Intel" and 1 "USB Audio" and a first
// device "USB Audio, Front", card 0 does not match, card 1 does, and the result is 1.
int ChooseCaptureCard(const std::vector<std::pair<int, std::string>>& cards,
                      const std::vector<std::string>& captureDevices)
{
    for (const std::string& device : captureDevices) {
        for (const auto& [index, name] : cards) {
            // An empty name would be found in every string and so match the first device, hence
            // the check.
            if (!name.empty() && device.find(name) != std::string::npos)
                return index;
        }
    }
    return cards.size() == 1 ? cards.front().first : -1;
}

namespace {

// What a card calls its sources: "Mic", "Front Mic", "Internal Mic" ...
// record the microphone; "Stereo Mix", "Mix" the mix of what plays.
std::optional<RecordSource> SourceOfName(const std::string& name)
{
    // The match is case-sensitive and "Mic" is tried first, so a name holding both words counts as
    // the microphone. A name with neither, such as "Line", stays in the list without a source.
    if (name.find("Mic") != std::string::npos)
        return RecordSource::Microphone;
    if (name.find("Mix") != std::string::npos)
        return RecordSource::StereoMix;
    return std::nullopt;
}

std::vector<std::pair<int, std::string>> SoundCards()
{
    std::vector<std::pair<int, std::string>> cards;
    // Starting from -1 makes ALSA return the first card; it sets -1 again after the last one,
    // which ends the loop. Indexes may have gaps, so each is stored beside its name.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        if (snd_card_get_name(card, &name) == 0 && name) {
            cards.emplace_back(card, name);
            // ALSA allocates the name with malloc and leaves it to the caller to free.
            std::free(name);
        }
    }
    return cards;
}

std::vector<std::string> CaptureDeviceNames()
{
    // Destruction runs in reverse: the subsystem reference goes first, then SDL's data for this
    // thread, then the lock, so SDL is still shut down under the lock.
    std::lock_guard<std::mutex> g(detail::AudioSubsystemLock());
    detail::SdlThreadScope scope;
    detail::SdlAudioRef sdl;
    std::vector<std::string> names;
    if (!sdl.ok())
        return names;
    // The argument 1 asks for capture devices. SDL may return -1 when it cannot list them; the
    // loop then does not run and the list stays empty.
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 1))
            names.emplace_back(name);
    }
    return names;
}

class AlsaMixer final : public Mixer {
public:
    // The thread must be joined before the handle is closed, because Watch uses the handle. After
    // a failed Open there may be a handle but no thread, so each is checked on its own. The
    // handler must not destroy the mixer, since the thread would then join itself.
    ~AlsaMixer() override
    {
        if (m_thread.joinable()) {
            // The flag is set before the byte is written, so that the thread sees it when poll
            // returns. Without the byte, a poll with no timeout could sleep on and block the join.
            m_stop = true;
            const char byte = 0;
            [[maybe_unused]] const ssize_t n = ::write(m_wake[1].get(), &byte, 1);
            m_thread.join();
        }
        if (m_handle)
            snd_mixer_close(m_handle);
    }

    // Collects the controls in one pass, registers the callbacks and starts the thread last, so
    // that Watch finds every field set and no lock is needed here. On a false return the
    // destructor cleans up whatever was opened.
    bool Open(int card)
    {
        const std::string name = "hw:" + std::to_string(card);
        if (snd_mixer_open(&m_handle, 0) < 0) {
            m_handle = nullptr;
            return false;
        }
        if (snd_mixer_attach(m_handle, name.c_str()) < 0 || snd_mixer_selem_register(m_handle, nullptr, nullptr) < 0 ||
            snd_mixer_load(m_handle) < 0)
            return false;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_handle); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e))
                continue;
            const std::string elemName = snd_mixer_selem_get_name(e);
            // The first enumerated capture source becomes the selector; the switches are gathered
            // too, but serve as items only when there is no such control.
            if (!m_enum && snd_mixer_selem_is_enum_capture(e))
                m_enum = e;
            if (snd_mixer_selem_has_capture_switch(e))
                m_switches.push_back(e);
            if (snd_mixer_selem_has_capture_volume(e)) {
                const std::optional<RecordSource> source = SourceOfName(elemName);
                // The first volume control recognised for each source is kept and later ones are
                // ignored.
                if (source == RecordSource::Microphone && !m_micVolume)
                    m_micVolume = e;
                else if (source == RecordSource::StereoMix && !m_mixVolume)
                    m_mixVolume = e;
            }
        }
        // Volumes alone are not enough: without a selector there is nothing to choose from.
        if (!m_enum && m_switches.empty())
            return false;
        for (snd_mixer_elem_t* e : {m_enum, m_micVolume, m_mixVolume}) {
            if (e) {
                snd_mixer_elem_set_callback(e, &AlsaMixer::OnElementEvent);
                snd_mixer_elem_set_callback_private(e, this);
            }
        }
        for (snd_mixer_elem_t* e : m_switches) {
            snd_mixer_elem_set_callback(e, &AlsaMixer::OnElementEvent);
            snd_mixer_elem_set_callback_private(e, this);
        }
        int wake[2];
        if (::pipe(wake) != 0)
            return false;
        m_wake[0].reset(wake[0]);
        m_wake[1].reset(wake[1]);
        m_thread = std::thread([this] { Watch(); });
        return true;
    }

    SelectorKind Kind() const override { return m_enum ? SelectorKind::Multiplexer : SelectorKind::Mixer; }

    // A name that cannot be read empties the whole enumerated list; leaving out just that item
    // would shift the later indexes away from those of Values().
    std::vector<SelectorItem> Items() const override
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<SelectorItem> items;
        if (m_enum) {
            const int count = snd_mixer_selem_get_enum_items(m_enum);
            for (int i = 0; i < count; ++i) {
                char name[64] = {};
                if (snd_mixer_selem_get_enum_item_name(m_enum, static_cast<unsigned>(i), sizeof name, name) < 0)
                    return {};
                items.push_back({name, SourceOfName(name)});
            }
            return items;
        }
        for (snd_mixer_elem_t* e : m_switches) {
            const std::string name = snd_mixer_selem_get_name(e);
            items.push_back({name, SourceOfName(name)});
        }
        return items;
    }

    std::vector<bool> Values() const override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_enum) {
            unsigned current = 0;
            // The front left channel stands for the whole control. With three items and current
            // item 1, the result is off, on, off.
            if (snd_mixer_selem_get_enum_item(m_enum, SND_MIXER_SCHN_FRONT_LEFT, &current) < 0)
                return {};
            std::vector<bool> values(static_cast<size_t>(std::max(0, snd_mixer_selem_get_enum_items(m_enum))));
            if (current < values.size())
                values[current] = true;
            return values;
        }
        std::vector<bool> values;
        for (snd_mixer_elem_t* e : m_switches) {
            int on = 0;
            if (snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
                return {};
            values.push_back(on != 0);
        }
        return values;
    }

    // For an enumerated source the first item that is on is chosen and later ones are ignored; a
    // list with none on is refused, as the control always has a current item. Switches need
    // exactly one value each.
    bool SetValues(const std::vector<bool>& values) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_enum) {
            for (size_t i = 0; i < values.size(); ++i) {
                if (!values[i])
                    continue;
                for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
                    const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
                    // Only channels the control has are written, so that every one of them records
                    // from the same item.
                    if (snd_mixer_selem_has_capture_channel(m_enum, channel) &&
                        snd_mixer_selem_set_enum_item(m_enum, channel, static_cast<unsigned>(i)) < 0)
                        return false;
                }
                return true;
            }
            return false;
        }
        if (values.size() != m_switches.size())
            return false;
        bool ok = true;
        // The ALSA call stands before "&& ok" so that the remaining switches are still written
        // after one has failed.
        for (size_t i = 0; i < values.size(); ++i)
            ok = snd_mixer_selem_set_capture_switch_all(m_switches[i], values[i] ? 1 : 0) >= 0 && ok;
        return ok;
    }

    // Shifts the control's own range to start at 0: a range of 3 to 31 gives a maximum of 28, and
    // a raw value of 17 reads as 14 in Volume().
    long VolumeMax(RecordSource source) const override
    {
        std::lock_guard<std::mutex> g(m_lock);
        long min = 0, max = 0;
        snd_mixer_elem_t* e = VolumeElement(source);
        if (!e || snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0)
            return 0;
        return max - min;
    }

    std::optional<long> Volume(RecordSource source) const override
    {
        std::lock_guard<std::mutex> g(m_lock);
        long min = 0, max = 0, value = 0;
        snd_mixer_elem_t* e = VolumeElement(source);
        if (!e || snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0 ||
            snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return std::nullopt;
        return value - min;
    }

    bool SetVolume(RecordSource source, long value) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        long min = 0, max = 0;
        snd_mixer_elem_t* e = VolumeElement(source);
        if (!e || snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0)
            return false;
        // Adds the minimum back and clamps: with a range of 3 to 31, 14 is written as 17 and 100
        // as 31.
        return snd_mixer_selem_set_capture_volume_all(e, std::clamp(min + value, min, max)) >= 0;
    }

    // Watch holds the same lock while it calls the handler, so once this returns the old handler
    // is no longer running. The handler itself must not call this, because the lock is not
    // recursive.
    void SetChangeHandler(ChangeHandler handler) override
    {
        std::lock_guard<std::mutex> g(m_handlerLock);
        m_handler = std::move(handler);
    }

private:
    // Null when the card has no such control; callers check for it.
    snd_mixer_elem_t* VolumeElement(RecordSource source) const
    {
        return source == RecordSource::Microphone ? m_micVolume : m_mixVolume;
    }

    // Runs inside snd_mixer_handle_events, with m_lock held by Watch. It therefore only sets
    // flags; a handler called from here would deadlock on its first call to Values() or Volume().
    static int OnElementEvent(snd_mixer_elem_t* e, unsigned mask)
    {
        auto* self = static_cast<AlsaMixer*>(snd_mixer_elem_get_callback_private(e));
        if (self && (mask & SND_CTL_EVENT_MASK_VALUE) != 0) {
            if (e == self->m_micVolume || e == self->m_mixVolume)
                self->m_volumeChanged = true;
            else
                self->m_selectorChanged = true;
        }
        return 0;
    }

    // The mixer's descriptors and the wake-up pipe, until the object goes.
    void Watch()
    {
        while (!m_stop) {
            std::vector<pollfd> fds;
            {
                // The descriptors are asked for anew on each round, under the lock. Slot 0 is kept
                // for the wake-up pipe, and the lock is released before poll so that other calls
                // are not held up while it sleeps.
                std::lock_guard<std::mutex> g(m_lock);
                const int count = snd_mixer_poll_descriptors_count(m_handle);
                fds.resize(static_cast<size_t>(std::max(0, count)) + 1);
                const int got = snd_mixer_poll_descriptors(m_handle, fds.data() + 1, static_cast<unsigned>(count));
                fds.resize(static_cast<size_t>(std::max(0, got)) + 1);
            }
            fds[0] = {m_wake[0].get(), POLLIN, 0};
            if (::poll(fds.data(), fds.size(), -1) < 0 || m_stop)
                break;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Cleared before the events are handled, because the callbacks set them during the
                // next call. Several events in one round lead to at most one call per kind of
                // change.
                m_volumeChanged = m_selectorChanged = false;
                snd_mixer_handle_events(m_handle);
            }
            // m_lock is free by now, so the handler may read or set the mixer's values.
            std::lock_guard<std::mutex> g(m_handlerLock);
            if (m_handler && m_selectorChanged)
                m_handler(MixerChange::Selector);
            if (m_handler && m_volumeChanged)
                m_handler(MixerChange::Volume);
        }
    }

    mutable std::mutex m_lock;  // guards the ALSA handle and its elements
    snd_mixer_t* m_handle = nullptr;
    // When set, this is the selector and m_switches is not used for items.
    snd_mixer_elem_t* m_enum = nullptr;
    std::vector<snd_mixer_elem_t*> m_switches;
    snd_mixer_elem_t* m_micVolume = nullptr;
    snd_mixer_elem_t* m_mixVolume = nullptr;
    bool m_volumeChanged = false;    // set by the callbacks under m_lock
    bool m_selectorChanged = false;  // the same
    std::mutex m_handlerLock;        // guards m_handler
    ChangeHandler m_handler;
    // Index 0 is the end Watch polls, index 1 the end the destructor writes to.
    tarvo::sys::UniqueFd m_wake[2];
    // Atomic because Watch reads it without holding a lock.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

// The card is chosen from its ALSA name and SDL's device names. When Open fails, destroying the
// mixer closes its handle.
std::unique_ptr<Mixer> OpenRecordingMixer()
{
    const std::vector<std::pair<int, std::string>> cards = SoundCards();
    if (cards.empty())
        return nullptr;
    const int card = ChooseCaptureCard(cards, CaptureDeviceNames());
    if (card < 0)
        return nullptr;
    auto mixer = std::make_unique<AlsaMixer>();
    if (!mixer->Open(card))
        return nullptr;
    return mixer;
}

}  // namespace tarvo::audio
