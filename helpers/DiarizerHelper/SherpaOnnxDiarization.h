#pragma once

// The part of sherpa-onnx 1.13.8's C interface that offline speaker
// diarization uses. The library ships no header, so these declarations are
// ours; the checks below hold them to the layouts of that version on x86-64,
// and scripts/setup pins the library by its SHA-512.

#include <cstddef>
#include <cstdint>

extern "C" {

struct SherpaOnnxOfflineSpeakerSegmentationPyannoteModelConfig {
    const char *model;
    float window_shift_ratio;
};

struct SherpaOnnxOfflineSpeakerSegmentationModelConfig {
    SherpaOnnxOfflineSpeakerSegmentationPyannoteModelConfig pyannote;
    int32_t num_threads;
    int32_t debug;
    const char *provider;
};

struct SherpaOnnxSpeakerEmbeddingExtractorConfig {
    const char *model;
    int32_t num_threads;
    int32_t debug;
    const char *provider;
};

struct SherpaOnnxFastClusteringConfig {
    // -1: let the threshold decide how many speakers there are.
    int32_t num_clusters;
    float threshold;
    // Non-zero: each segment carries a confidence of its speaker label.
    int32_t compute_confidence;
};

struct SherpaOnnxOfflineSpeakerDiarizationConfig {
    SherpaOnnxOfflineSpeakerSegmentationModelConfig segmentation;
    SherpaOnnxSpeakerEmbeddingExtractorConfig embedding;
    SherpaOnnxFastClusteringConfig clustering;
    float min_duration_on;
    float min_duration_off;
};

struct SherpaOnnxOfflineSpeakerDiarizationSegment {
    float start;
    float end;
    int32_t speaker;
    float confidence;
};

struct SherpaOnnxOfflineSpeakerDiarization;
struct SherpaOnnxOfflineSpeakerDiarizationResult;

// Called with the chunks done and the chunks in all; the return value is ignored.
using SherpaOnnxOfflineSpeakerDiarizationProgressCallback = int32_t (*)(int32_t numProcessedChunks,
                                                                        int32_t numTotalChunks, void *argument);

// Null when a model file cannot be opened. A model with missing metadata
// makes the library exit the process, a malformed one abort it.
const SherpaOnnxOfflineSpeakerDiarization *SherpaOnnxCreateOfflineSpeakerDiarization(
    const SherpaOnnxOfflineSpeakerDiarizationConfig *config);
void SherpaOnnxDestroyOfflineSpeakerDiarization(const SherpaOnnxOfflineSpeakerDiarization *diarization);
int32_t SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(const SherpaOnnxOfflineSpeakerDiarization *diarization);

const SherpaOnnxOfflineSpeakerDiarizationResult *SherpaOnnxOfflineSpeakerDiarizationProcessWithCallback(
    const SherpaOnnxOfflineSpeakerDiarization *diarization, const float *samples, int32_t sampleCount,
    SherpaOnnxOfflineSpeakerDiarizationProgressCallback callback, void *argument);
void SherpaOnnxOfflineSpeakerDiarizationDestroyResult(const SherpaOnnxOfflineSpeakerDiarizationResult *result);

int32_t SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(
    const SherpaOnnxOfflineSpeakerDiarizationResult *result);
// An array of GetNumSegments entries, freed with DestroySegment.
const SherpaOnnxOfflineSpeakerDiarizationSegment *SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(
    const SherpaOnnxOfflineSpeakerDiarizationResult *result);
void SherpaOnnxOfflineSpeakerDiarizationDestroySegment(const SherpaOnnxOfflineSpeakerDiarizationSegment *segments);
}

static_assert(sizeof(void *) == 8, "the layouts below are those of x86-64");
static_assert(sizeof(SherpaOnnxOfflineSpeakerSegmentationPyannoteModelConfig) == 16);
static_assert(sizeof(SherpaOnnxOfflineSpeakerSegmentationModelConfig) == 32);
static_assert(offsetof(SherpaOnnxOfflineSpeakerSegmentationModelConfig, num_threads) == 0x10);
static_assert(offsetof(SherpaOnnxOfflineSpeakerSegmentationModelConfig, provider) == 0x18);
static_assert(sizeof(SherpaOnnxSpeakerEmbeddingExtractorConfig) == 24);
static_assert(offsetof(SherpaOnnxSpeakerEmbeddingExtractorConfig, num_threads) == 0x08);
static_assert(offsetof(SherpaOnnxSpeakerEmbeddingExtractorConfig, provider) == 0x10);
static_assert(sizeof(SherpaOnnxFastClusteringConfig) == 12);
static_assert(offsetof(SherpaOnnxFastClusteringConfig, compute_confidence) == 0x08);
static_assert(offsetof(SherpaOnnxOfflineSpeakerDiarizationConfig, segmentation) == 0x00);
static_assert(offsetof(SherpaOnnxOfflineSpeakerDiarizationConfig, embedding) == 0x20);
static_assert(offsetof(SherpaOnnxOfflineSpeakerDiarizationConfig, clustering) == 0x38);
static_assert(offsetof(SherpaOnnxOfflineSpeakerDiarizationConfig, min_duration_on) == 0x44);
static_assert(offsetof(SherpaOnnxOfflineSpeakerDiarizationConfig, min_duration_off) == 0x48);
static_assert(sizeof(SherpaOnnxOfflineSpeakerDiarizationConfig) == 80);
static_assert(sizeof(SherpaOnnxOfflineSpeakerDiarizationSegment) == 16);
static_assert(offsetof(SherpaOnnxOfflineSpeakerDiarizationSegment, speaker) == 0x08);
static_assert(offsetof(SherpaOnnxOfflineSpeakerDiarizationSegment, confidence) == 0x0C);
