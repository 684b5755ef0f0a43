#include "support/resampler.h"

#include <samplerate.h>

namespace support {

resampler::~resampler() { close(); }

bool resampler::open(int channels, std::string& error)
{
    close();
    int code = 0;
    // The fastest band-limited converter: 97 dB of signal-to-noise at a few per cent of the
    // cost of the best one, and far below a core's per cent at 48 kHz stereo.
    SRC_STATE* state = src_new(SRC_SINC_FASTEST, channels, &code);
    if (state == nullptr) {
        error = src_strerror(code);
        return false;
    }
    state_ = state;
    channels_ = channels;
    return true;
}

void resampler::close()
{
    if (state_ != nullptr) src_delete(static_cast<SRC_STATE*>(state_));
    state_ = nullptr;
    channels_ = 0;
}

void resampler::reset()
{
    if (state_ != nullptr) src_reset(static_cast<SRC_STATE*>(state_));
}

long resampler::process(const float* in, long frames, float* out, long out_capacity, double ratio, long& used)
{
    used = 0;
    if (state_ == nullptr || src_is_valid_ratio(ratio) == 0) return -1;
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = frames;
    data.data_out = out;
    data.output_frames = out_capacity;
    data.end_of_input = 0;
    data.src_ratio = ratio;
    if (src_process(static_cast<SRC_STATE*>(state_), &data) != 0) return -1;
    used = data.input_frames_used;
    return data.output_frames_gen;
}

}  // namespace support
