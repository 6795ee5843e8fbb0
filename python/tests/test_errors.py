"""Every library error reaches Python as tovancore.Error, with its identifier and message."""

import pytest

import tovancore
from conftest import signal_options

BOUND = 30.0


def test_error_is_a_runtime_error_with_identifier_and_message():
    error = tovancore.Error("tovan:x:y", "Something happened.")
    assert isinstance(error, RuntimeError)
    assert (error.identifier, error.message) == ("tovan:x:y", "Something happened.")


def test_a_missing_module_names_its_path(numeric, tmp_path):
    missing = str(tmp_path / "no_such_device.so")
    with pytest.raises(tovancore.Error) as raised:
        tovancore.Channel(missing, numeric)
    assert raised.value.identifier == "bravok:pluginloader:couldNotLoad"
    assert missing in raised.value.message
    with pytest.raises(tovancore.Error) as raised:
        tovancore.Converter(missing)
    assert missing in raised.value.message


def test_a_bad_option_is_the_devices_error(numeric, signal_path):
    with tovancore.Channel(signal_path, numeric) as channel:
        with pytest.raises(tovancore.Error) as raised:
            channel.init(signal_options(SampleRate="fast"))
        assert raised.value.identifier.startswith("tovan:signal:")
        assert raised.value.message


def test_a_pumps_error_is_raised_by_the_next_read_once(numeric, failing_poll_path):
    with tovancore.Channel(failing_poll_path, numeric) as channel:
        channel.open()
        assert channel.input.wait_for_data(1, timeout=BOUND)  # the pump has stopped
        with pytest.raises(tovancore.Error) as raised:
            channel.input.read(1)
        assert raised.value.identifier == "failingpoll:device:lost"
        assert len(channel.input.read(1, timeout=0)) == 0  # told once
