#pragma once

// The model repositories the engines fetch through the model-hub proxy, and
// the ggml files they use from them. Kept in one place so that the proxy's
// allow-list and the engines never disagree.
namespace vrell::ModelRepositories {

inline constexpr const char *revision = "main";

// Parakeet TDT 0.6B v3 with 8-bit integer weights, in the parakeet library's ggml layout.
inline constexpr const char *parakeetRepository = "velmora/parakeet-tdt-0.6b-v3-ggml";
inline constexpr const char *parakeetModelFile = "ggml-parakeet-tdt-0.6b-v3-q8_0.bin";

// Whisper large-v3 turbo in whisper.cpp's ggml layout. The variant name is
// what the cache manifest records and what peers are told.
inline constexpr const char *whisperRepository = "ggerganov/whisper.cpp";
inline constexpr const char *whisperModelName = "openai_whisper-large-v3-v20240930_turbo_632MB";
inline constexpr const char *whisperModelFile = "ggml-large-v3-turbo-q5_0.bin";

// whisper.cpp's conversion of the Silero voice-activity detector, scoring
// 512-sample windows of 16 kHz audio.
inline constexpr const char *voiceActivityRepository = "ggml-org/whisper-vad";
inline constexpr const char *voiceActivityModelFile = "ggml-silero-v5.1.2.bin";

// Speaker diarization for sherpa-onnx in ONNX, both 16 kHz, from the
// repositories sherpa-onnx's own conversions are published in: pyannote
// segmentation 3.0 and a 3D-Speaker ERes2Net base speaker-embedding model.
// Each file is trusted with the SHA-256 the hub lists; a build setting may pin
// it as well.
inline constexpr const char *diarizationSegmentationRepository = "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0";
inline constexpr const char *diarizationSegmentationFile = "model.onnx";
inline constexpr const char *diarizationEmbeddingRepository = "csukuangfj/speaker-embedding-models";
inline constexpr const char *diarizationEmbeddingFile = "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";
// The on-device language model for meeting summaries and the coach: an
// Apache-2.0 multilingual instruct model in GGUF form, 4-bit quantized, run by
// the language-model helper. The largest of its family whose one-hour summary
// plan stays within a tenth of the meeting on a desktop CPU (see
// vrell-bench-language-model); the 1.5B model has three times its work. The
// name is what provenance records.
inline constexpr const char *languageModelRepository = "Qwen/Qwen2.5-0.5B-Instruct-GGUF";
inline constexpr const char *languageModelFile = "qwen2.5-0.5b-instruct-q4_k_m.gguf";
inline constexpr const char *languageModelName = "Qwen2.5-0.5B-Instruct Q4_K_M";

} // namespace vrell::ModelRepositories
