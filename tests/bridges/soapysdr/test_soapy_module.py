"""The SoapySDR module of driver "tovan", through clients we did not write: SoapySDRUtil and
python3-soapysdr's SoapySDR, and both bridges chained through tovan-stream."""
import json
import os
import signal
import subprocess

import numpy as np
import pytest

SoapySDR = pytest.importorskip("SoapySDR")

UTIL = os.environ["TOVAN_SOAPY_UTIL"]
TOOL = os.environ["TOVAN_STREAM"]
# The tool is built with the sanitizer that the interpreter only has preloaded: it takes none.
TOOL_ENVIRONMENT = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}


def util(*arguments, timeout=60):
    done = subprocess.run([UTIL, *arguments], capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def read_frames(device, stream, count, buffer):
    """Up to count frames, each read waiting at most a second; stops on any error."""
    frames = []
    total = 0
    for _ in range(10 * count):
        result = device.readStream(stream, [buffer], len(buffer), timeoutUs=1000000)
        if result.ret > 0:
            frames.append(buffer[: result.ret].copy())
            total += result.ret
        elif result.ret != SoapySDR.SOAPY_SDR_TIMEOUT:
            break
        if total >= count:
            break
    return np.concatenate(frames) if frames else buffer[:0]


def test_find_lists_each_tovan_device_but_the_soapy_device_itself():
    status, text = util("--find=driver=tovan")
    assert status == 0, text
    for name in ("signal", "loopback", "file"):
        assert f"device = {name}" in text
    assert "device = soapy" not in text  # it would open this module again
    assert "label = tovan signal: A simulated signal" in text


def test_probe_shows_the_devices_options_as_settings():
    status, text = util("--probe=driver=tovan,device=signal")
    assert status == 0, text
    assert "Channels: 1 Rx, 1 Tx" in text
    assert "key=Waveform, default=sine, type=string, options=(sine, square, counter)" in text
    assert "Stream formats: F64, CF32, CS16, F32, S16" in text


def test_the_rate_test_streams_until_interrupted():
    process = subprocess.Popen(
        [UTIL, "--args=driver=tovan,device=signal", "--rate=100000", "--direction=RX"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        output = ""
        for line in iter(process.stdout.readline, ""):
            output += line
            if "Starting stream loop" in line:
                break
        subprocess.run(["sleep", "1"], check=True)
        process.send_signal(signal.SIGINT)
        rest, _ = process.communicate(timeout=30)
    finally:
        process.kill()
        process.wait()
    output += rest
    assert "Closed after producing " in output, output
    produced = int(output.split("Closed after producing ")[1].split()[0])
    assert produced > 0, output


def test_every_sample_of_the_counter_arrives_in_order():
    device = SoapySDR.Device(dict(driver="tovan", device="signal", Waveform="counter",
                                  SampleRate="20000", BufferSize="256"))
    stream = device.setupStream(SoapySDR.SOAPY_SDR_RX, SoapySDR.SOAPY_SDR_F64, [0])
    device.activateStream(stream)
    try:
        samples = read_frames(device, stream, 20000, np.zeros(1000, np.float64))
    finally:
        device.deactivateStream(stream)
        device.closeStream(stream)
    assert len(samples) >= 20000
    assert samples[0] == 0
    assert np.all(np.diff(samples) == 1)


def test_the_arguments_soapysdrserver_passes_on_are_not_device_options():
    # SoapySDRServer makes the device with its client's "remote" and its own
    # "soapy_remote_no_deeper" among the arguments: they are SoapySDR's, not the device's.
    device = SoapySDR.Device(dict(driver="tovan", device="signal", Waveform="counter",
                                  SampleRate="20000", remote="tcp://127.0.0.1:55132",
                                  soapy_remote_no_deeper="true"))
    stream = device.setupStream(SoapySDR.SOAPY_SDR_RX, SoapySDR.SOAPY_SDR_F64, [0])
    device.activateStream(stream)
    try:
        samples = read_frames(device, stream, 1000, np.zeros(1000, np.float64))
    finally:
        device.deactivateStream(stream)
        device.closeStream(stream)
    assert samples[0] == 0 and np.all(np.diff(samples) == 1)


def test_a_stream_not_yet_active_times_out_instead_of_failing():
    # SoapySDRServer reads from the moment a stream is set up; an error would reach its client.
    device = SoapySDR.Device(dict(driver="tovan", device="signal", SampleRate="20000"))
    stream = device.setupStream(SoapySDR.SOAPY_SDR_RX, SoapySDR.SOAPY_SDR_F64, [0])
    try:
        buffer = np.zeros(100, np.float64)
        assert device.readStream(stream, [buffer], 100, timeoutUs=20000).ret == \
            SoapySDR.SOAPY_SDR_TIMEOUT
        device.activateStream(stream)
        assert len(read_frames(device, stream, 100, buffer)) >= 100
        device.deactivateStream(stream)
        assert device.readStream(stream, [buffer], 100, timeoutUs=20000).ret == \
            SoapySDR.SOAPY_SDR_TIMEOUT
    finally:
        device.closeStream(stream)


def test_what_is_written_comes_back_through_the_loopback_device():
    device = SoapySDR.Device(dict(driver="tovan", device="loopback"))
    sent = (np.arange(4000, dtype=np.float32) / 4000.0).repeat(2)
    sent[1::2] = 0.5  # Q is not carried to a real device
    tx = device.setupStream(SoapySDR.SOAPY_SDR_TX, SoapySDR.SOAPY_SDR_CF32, [0])
    rx = device.setupStream(SoapySDR.SOAPY_SDR_RX, SoapySDR.SOAPY_SDR_F64, [0])
    device.activateStream(tx)
    device.activateStream(rx)
    try:
        offset = 0
        for _ in range(1000):
            if offset == len(sent) // 2:
                break
            result = device.writeStream(tx, [sent[2 * offset:]], len(sent) // 2 - offset,
                                        timeoutUs=1000000)
            assert result.ret > 0 or result.ret == SoapySDR.SOAPY_SDR_TIMEOUT, result.ret
            offset += max(result.ret, 0)
        back = read_frames(device, rx, 4000, np.zeros(512, np.float64))
    finally:
        device.deactivateStream(rx)
        device.deactivateStream(tx)
        device.closeStream(rx)
        device.closeStream(tx)
    np.testing.assert_array_equal(back, sent[0::2].astype(np.float64))


@pytest.mark.parametrize("arguments, words", [
    (dict(device="file", Path="/etc/passwd"), "names a file, host or key"),
    (dict(device="signal", Colour="red"), "has no option Colour"),
    (dict(device="soapy"), "tovan has no device 'soapy'"),
    (dict(device="../../tovan_signal"), "tovan has no device"),
    (dict(device=""), "needs device=NAME"),
])
def test_what_the_module_refuses_it_names(arguments, words):
    with pytest.raises(RuntimeError, match=words):
        SoapySDR.Device(dict(driver="tovan", **arguments))


def test_a_device_that_fails_its_init_is_an_error_not_a_crash():
    # The file device's init fails without a path; its error must outlive the module that threw
    # it. Named: the first device that find lists depends on which plug-ins this build has.
    with pytest.raises(RuntimeError, match="tovan:file:"):
        SoapySDR.Device(dict(driver="tovan", device="file"))


def test_the_tools_probe_with_options_shows_what_the_chosen_device_offers():
    done = subprocess.run([TOOL, "--probe", "soapy", "--option", "Args=driver=tovanfixture",
                           "--json"], capture_output=True, text=True, timeout=60,
                          env=TOOL_ENVIRONMENT)
    assert done.returncode == 0, done.stderr
    probe = json.loads(done.stdout)
    assert probe["optionsGiven"] == {"Args": "driver=tovanfixture"}
    offers = probe["propertiesWithOptions"]
    assert offers["Offers.Antennas"] == "RX1,RX2"
    assert offers["Offers.Formats"] == "CS16,CF32,CU8"
    assert offers["Offers.SampleRates"] == "1000-2000000"


def test_both_bridges_chained_record_what_the_device_records_directly(tmp_path):
    options = ["Waveform=counter", "SampleRate=8000", "BufferSize=100"]
    direct = tmp_path / "direct.csv"
    chained = tmp_path / "chained.csv"
    arguments = ["-q", "--samples", "4000"]
    subprocess.run([TOOL, *arguments, "--device", "signal",
                    *sum((["--option", option] for option in options), []),
                    "--record", str(direct)], check=True, timeout=60, env=TOOL_ENVIRONMENT)
    subprocess.run([TOOL, *arguments, "--device", "soapy",
                    "--option", "Args=driver=tovan,device=signal," + ",".join(options),
                    "--option", "Format=F64", "--record", str(chained)], check=True, timeout=60,
                   env=TOOL_ENVIRONMENT)
    assert chained.read_text() == direct.read_text()
