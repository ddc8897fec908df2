#!/usr/bin/python3
"""Writes two tiny ONNX models in the layouts the diarization library reads.

Segmentation: input x [N, 1, T] samples, output y [N, F, 7], the
log-probabilities of the seven powerset classes per frame. Each frame's speech
cue is its mean energy over the receptive field: loud frames are "speaker 1
alone", quiet frames silence; the clustering of the embeddings tells the
voices apart.

Embedding: input x [N, T, 80] filter-bank features, output embedding [N, D]:
the mean of the features with the average level taken out, so two voices
differ by the shape of their spectra rather than by their loudness.

Usage: make_tiny_diarizer_models.py <segmentation.onnx> <embedding.onnx>
       [--drop-metadata KEY]  leaves KEY out of the model that holds it
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SAMPLE_RATE = 16000
WINDOW_SIZE = 2 * SAMPLE_RATE
RECEPTIVE_FIELD_SIZE = 991
RECEPTIVE_FIELD_SHIFT = 270
FEATURE_BINS = 80
OPSET = [helper.make_opsetid("", 13)]


def metadata(model, entries, dropped):
    for key, value in entries.items():
        if key != dropped:
            entry = model.metadata_props.add()
            entry.key, entry.value = key, str(value)


def segmentation_model(dropped):
    window = numpy_helper.from_array(
        np.full((1, 1, RECEPTIVE_FIELD_SIZE), 1.0 / RECEPTIVE_FIELD_SIZE, dtype=np.float32), "window")
    floor = numpy_helper.from_array(np.array([1e-10], dtype=np.float32), "floor")
    # Speech above roughly -45 dB full scale (mean energy 3e-5).
    threshold = numpy_helper.from_array(np.array([np.log(3e-5)], dtype=np.float32), "threshold")
    gain = numpy_helper.from_array(np.array([4.0], dtype=np.float32), "gain")
    # Classes: silence, speaker 1, 2, 3, then the pairs; only the first two are ever likely.
    weights = numpy_helper.from_array(np.array([[0, 1, 0, 0, 0, 0, 0]], dtype=np.float32), "weights")
    bias = numpy_helper.from_array(np.array([0, 0, -20, -20, -20, -20, -20], dtype=np.float32), "bias")
    nodes = [
        helper.make_node("Mul", ["x", "x"], ["power"]),
        helper.make_node("Conv", ["power", "window"], ["energy"], strides=[RECEPTIVE_FIELD_SHIFT]),
        helper.make_node("Add", ["energy", "floor"], ["energy_floored"]),
        helper.make_node("Log", ["energy_floored"], ["level"]),
        helper.make_node("Sub", ["level", "threshold"], ["above"]),
        helper.make_node("Mul", ["above", "gain"], ["speech"]),
        helper.make_node("Transpose", ["speech"], ["speech_frames"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["speech_frames", "weights"], ["scores"]),
        helper.make_node("Add", ["scores", "bias"], ["logits"]),
        helper.make_node("LogSoftmax", ["logits"], ["y"], axis=2),
    ]
    graph = helper.make_graph(
        nodes, "segmentation",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 1, "T"])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", "F", 7])],
        [window, floor, threshold, gain, weights, bias])
    model = helper.make_model(graph, opset_imports=OPSET)
    metadata(model, {
        "model_type": "pyannote-segmentation-3.0",
        "sample_rate": SAMPLE_RATE,
        "window_size": WINDOW_SIZE,
        "receptive_field_size": RECEPTIVE_FIELD_SIZE,
        "receptive_field_shift": RECEPTIVE_FIELD_SHIFT,
        "num_speakers": 3,
        "powerset_max_classes": 2,
        "num_classes": 7,
    }, dropped)
    return model


def embedding_model(dropped):
    centring = np.eye(FEATURE_BINS, dtype=np.float32) - np.float32(1.0 / FEATURE_BINS)
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1], keepdims=0),
        helper.make_node("MatMul", ["mean", "centring"], ["embedding"]),
    ]
    graph = helper.make_graph(
        nodes, "embedding",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", "T", FEATURE_BINS])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["N", FEATURE_BINS])],
        [numpy_helper.from_array(centring, "centring")])
    model = helper.make_model(graph, opset_imports=OPSET)
    metadata(model, {
        "framework": "wespeaker",
        "output_dim": FEATURE_BINS,
        "sample_rate": SAMPLE_RATE,
        "normalize_samples": 1,
        "language": "English",
    }, dropped)
    return model


def main(arguments):
    dropped = None
    if "--drop-metadata" in arguments:
        at = arguments.index("--drop-metadata")
        dropped = arguments[at + 1]
        del arguments[at:at + 2]
    segmentation_path, embedding_path = arguments
    for model, path in ((segmentation_model(dropped), segmentation_path), (embedding_model(dropped), embedding_path)):
        onnx.checker.check_model(model)
        onnx.save(model, path)


if __name__ == "__main__":
    main(sys.argv[1:])
