"""devices() and describe() read what the device modules say of themselves; init on the frames
converter types the properties as the description types the options."""

import os

import pytest

import tovancore
from tovancore import _channel, _discovery


def test_devices_lists_the_sample_devices_with_their_descriptions():
    found = {device.name: device for device in tovancore.devices()}
    assert {"signal", "loopback"} <= set(found)
    assert found["signal"].path == tovancore.device_path("signal")
    assert found["signal"].description
    assert "frames" not in found and "numeric" not in found  # converters are no devices


def test_devices_looks_in_the_folders_given(tmp_path):
    (tmp_path / "broken.so").write_bytes(b"not a module")
    assert tovancore.devices([str(tmp_path), str(tmp_path / "missing")]) == []
    folder = os.path.dirname(os.environ["TOVAN_DESCRIBED_DEVICE"])
    names = [device.name for device in tovancore.devices([folder])]
    assert "described" in names


def test_describe_gives_the_description_as_a_dict():
    description = tovancore.describe("signal")
    assert description["input"] == "polled"
    options = {option["name"]: option for option in description["options"]}
    assert options["SampleRate"]["type"] == "real"
    assert options["Waveform"]["choices"] == ["sine", "square", "counter"]
    assert tovancore.describe(tovancore.device_path("signal")) == description


@pytest.mark.parametrize("name, identifier", [
    ("no_such_device", "moduleNotFound"),
    (os.environ.get("TOVAN_MISDESCRIBED_DEVICE", ""), "badDescription"),
    (os.environ.get("TOVAN_GATED_CLOSE_DEVICE", ""), "notDescribed"),
    (__file__, "couldNotLoad"),
])
def test_describe_says_what_is_wrong(name, identifier):
    with pytest.raises(tovancore.Error) as raised:
        tovancore.describe(name)
    assert raised.value.identifier == f"tovan:python:{identifier}"


def test_init_on_the_frames_converter_types_the_properties(signal_path, numeric):
    with tovancore.Channel(signal_path) as channel:
        properties = channel.init({"SampleRate": 48000, "BufferSize": 480})
    assert properties["SampleRate"] == 48000.0 and isinstance(properties["SampleRate"], float)
    assert properties["BufferSize"] == 480 and isinstance(properties["BufferSize"], int)
    assert properties["Waveform"] == "sine" and properties["DeviceName"] == "signal"
    with tovancore.Channel(signal_path, numeric) as channel:
        assert channel.init({"SampleRate": 48000})["SampleRate"] == "48000"  # texts, as before


def test_every_type_of_the_description_is_read():
    described = os.environ["TOVAN_DESCRIBED_DEVICE"]
    typed = _discovery.typed_properties(described, {
        "SampleRate": "44100.5", "BufferSize": "256", "Waveform": "sine", "Host": "12",
        "Enabled": "false", "Other": "7", "BufferSizeBad": "x"})
    assert typed == {"SampleRate": 44100.5, "BufferSize": 256, "Waveform": "sine", "Host": "12",
                     "Enabled": False, "Other": "7", "BufferSizeBad": "x"}
    assert _discovery.typed_properties(described, {"BufferSize": "many"}) == {"BufferSize": "many"}


def test_a_flag_option_is_given_as_the_devices_take_it():
    assert _channel._texts({"On": True, "Off": False, "Rate": 2.5}, "init") == {
        "On": "true", "Off": "false", "Rate": "2.5"}
