// vrell-diarizer: finds who speaks when in one recording.
//
//   vrell-diarizer <segmentation.onnx> <embedding.onnx> <recording>
//
// Writes one line per event to standard output, each flushed at once:
//   progress <done> <total>
//   segment <start seconds> <end seconds> <speaker number> <confidence>
//   done
// and exits with 0. Any failure is a line on standard error and a non-zero
// exit; the library itself may also exit or abort on a model it cannot read,
// which is why it runs in a process of its own. The caller cancels by killing it.

#include "SherpaOnnxDiarization.h"

#include <sndfile.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int fail(const std::string &message)
{
    std::fprintf(stderr, "vrell-diarizer: %s\n", message.c_str());
    return 1;
}

struct Recording {
    std::vector<float> samples;
    int sampleRate = 0;
};

// Reads a mono recording as floats; the meeting's audio files are 16 kHz mono.
bool readRecording(const char *path, Recording &recording, std::string &error)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file) {
        error = std::string("cannot open the recording: ") + sf_strerror(nullptr);
        return false;
    }
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> closer(file, sf_close);
    if (info.channels != 1) {
        error = "the recording is not mono";
        return false;
    }
    if (info.frames < 0 || info.frames > INT32_MAX) {
        error = "the recording is too long";
        return false;
    }
    recording.sampleRate = info.samplerate;
    recording.samples.resize(static_cast<size_t>(info.frames));
    const sf_count_t read = sf_readf_float(file, recording.samples.data(), info.frames);
    if (read != info.frames) {
        error = "the recording could not be read to its end";
        return false;
    }
    return true;
}

int32_t reportProgress(int32_t done, int32_t total, void *)
{
    std::printf("progress %d %d\n", done, total);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 || std::atoi(argv[4]) < 1)
        return fail("usage: vrell-diarizer <segmentation.onnx> <embedding.onnx> <recording> <threads>");
    const int32_t threads = std::atoi(argv[4]);

    Recording recording;
    std::string error;
    if (!readRecording(argv[3], recording, error))
        return fail(error);

    // The library's usual settings: windows overlapping by nine tenths, the
    // number of speakers left to the clustering threshold, and the
    // confidence of each segment's label computed, since it is the quality
    // the application filters turns by.
    SherpaOnnxOfflineSpeakerDiarizationConfig config{};
    config.segmentation.pyannote.model = argv[1];
    config.segmentation.pyannote.window_shift_ratio = 0.1f;
    config.segmentation.num_threads = threads;
    config.segmentation.provider = "cpu";
    config.embedding.model = argv[2];
    config.embedding.num_threads = threads;
    config.embedding.provider = "cpu";
    config.clustering.num_clusters = -1;
    config.clustering.threshold = 0.5f;
    config.clustering.compute_confidence = 1;
    config.min_duration_on = 0.3f;
    config.min_duration_off = 0.5f;

    const SherpaOnnxOfflineSpeakerDiarization *diarization = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
    if (!diarization)
        return fail("the diarization models could not be loaded");
    const std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarization,
                          void (*)(const SherpaOnnxOfflineSpeakerDiarization *)>
        diarizationOwner(diarization, SherpaOnnxDestroyOfflineSpeakerDiarization);

    if (SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(diarization) != recording.sampleRate)
        return fail("the recording's sample rate is not the models' rate");

    if (!recording.samples.empty()) {
        const SherpaOnnxOfflineSpeakerDiarizationResult *result =
            SherpaOnnxOfflineSpeakerDiarizationProcessWithCallback(diarization, recording.samples.data(),
                                                                   static_cast<int32_t>(recording.samples.size()),
                                                                   reportProgress, nullptr);
        if (!result)
            return fail("the diarization failed");
        const std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarizationResult,
                              void (*)(const SherpaOnnxOfflineSpeakerDiarizationResult *)>
            resultOwner(result, SherpaOnnxOfflineSpeakerDiarizationDestroyResult);
        const int32_t count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
        const SherpaOnnxOfflineSpeakerDiarizationSegment *segments = count > 0
            ? SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result)
            : nullptr;
        for (int32_t i = 0; i < count && segments; ++i)
            std::printf("segment %.3f %.3f %d %.4f\n", double(segments[i].start), double(segments[i].end),
                        segments[i].speaker, double(segments[i].confidence));
        if (segments)
            SherpaOnnxOfflineSpeakerDiarizationDestroySegment(segments);
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
