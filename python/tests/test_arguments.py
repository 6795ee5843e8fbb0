"""Bad arguments are refused with the package's own message before anything reaches the
library; the package tells its version, shows its objects, documents every call and carries its
types."""

import ast
import inspect
import math
import os
import re

import pytest

import tovancore
from tovancore import _tovancore

BOUND = 30.0


@pytest.fixture
def channel(numeric, loopback_path):
    with tovancore.Channel(loopback_path, numeric, input_limit=10, output_limit=10) as opened:
        opened.open()
        # One sample queued: a wait that is not refused returns at once.
        opened.output.write([1.0])
        assert opened.input.wait_for_data(1, timeout=BOUND)
        yield opened


BAD_CALLS = [
    ("read(-1)", lambda c: c.input.read(-1), ValueError, "count"),
    ("read(2**32)", lambda c: c.input.read(2**32), ValueError, "count"),
    ("read(1.5)", lambda c: c.input.read(1.5), TypeError, "count"),
    ("read(None)", lambda c: c.input.read(None), TypeError, "count"),
    ("timeout nan", lambda c: c.input.wait_for_data(1, timeout=math.nan), ValueError, "timeout"),
    ("timeout -1", lambda c: c.input.wait_for_data(1, timeout=-1), ValueError, "timeout"),
    ("read timeout nan", lambda c: c.input.read(1, timeout=math.nan), ValueError, "timeout"),
    ("space timeout -0.5", lambda c: c.output.wait_for_space(1, timeout=-0.5), ValueError,
     "timeout"),
    ("timeout text", lambda c: c.input.read(1, timeout="1"), TypeError, "timeout"),
    ("write text", lambda c: c.output.write("abc"), TypeError, "write"),
    ("write texts", lambda c: c.output.write(["a", "b"]), TypeError, "write"),
    ("write 2-D", lambda c: c.output.write([[1.0, 2.0], [3.0, 4.0]]), ValueError, "write"),
    ("write chunk 0", lambda c: c.output.write([1.0], chunk=0), ValueError, "chunk"),
    ("init list", lambda c: c.init([("SampleRate", 1)]), TypeError, "mapping"),
    ("init None value", lambda c: c.init({"SampleRate": None}), ValueError, "SampleRate"),
    ("open None value", lambda c: c.open({"Mode": None}), ValueError, "Mode"),
    ("init name", lambda c: c.init({3: "x"}), TypeError, "name"),
    # The library reads texts up to their first NUL: "sine\0..." would pass as "sine".
    ("init NUL in value", lambda c: c.init({"Waveform": "sine\0square"}), ValueError, "Waveform"),
    ("init NUL in name", lambda c: c.init({"Wave\0form": "sine"}), ValueError, "Wave"),
    ("open NUL in value", lambda c: c.open({"Mode": "a\0b"}), ValueError, "Mode"),
    ("init value not UTF-8", lambda c: c.init({"Waveform": "\udc80"}), ValueError, "Waveform"),
]


@pytest.mark.parametrize("call, error, fragment", [case[1:] for case in BAD_CALLS],
                         ids=[case[0] for case in BAD_CALLS])
def test_bad_arguments_are_refused_with_our_message(channel, call, error, fragment):
    with pytest.raises(error) as raised:
        call(channel)
    message = str(raised.value)
    assert fragment in message
    assert "incompatible" not in message and "Invoked with" not in message


@pytest.mark.parametrize("limits, fragment", [((-1, 10), "input_limit"), ((10, 2**32), "output_limit"),
                                              (("10", 10), "input_limit")])
def test_bad_limits_are_refused(numeric, loopback_path, limits, fragment):
    with pytest.raises((ValueError, TypeError)) as raised:
        tovancore.Channel(loopback_path, numeric, *limits)
    assert fragment in str(raised.value) and "incompatible" not in str(raised.value)


# A path is the file's own bytes: a NUL would cut it short and load another file.
@pytest.mark.parametrize("make", [
    lambda n, d: tovancore.Channel(d + "\0.bak", n),
    lambda n, d: tovancore.Converter(tovancore.converter_path("numeric") + "\0.bak"),
    lambda n, d: tovancore.Channel(d, tovancore.converter_path("numeric") + "\0.bak"),
], ids=["device", "converter", "converter path of a channel"])
def test_a_path_with_a_nul_is_refused(numeric, loopback_path, make):
    with pytest.raises(ValueError) as raised:
        make(numeric, loopback_path)
    assert "NUL" in str(raised.value)


@pytest.mark.skipif(os.name != "posix", reason="file names of any bytes are a POSIX file system's")
def test_a_path_that_is_not_utf8_names_the_files_own_bytes(numeric, loopback_path, tmp_path):
    # A file name that the file system keeps as bytes Python shows with surrogates (os.listdir).
    odd = os.path.join(os.fsencode(tmp_path), b"device-\xff.so")
    os.symlink(os.fsencode(loopback_path), odd)
    channel = tovancore.Channel(os.fsdecode(odd), numeric)
    channel.term()


def test_version_and_representations(numeric, loopback_path):
    assert re.fullmatch(r"\d+\.\d+\.\d+\.\d+", tovancore.__version__)
    assert repr(numeric).startswith("tovancore.Converter(")
    channel = tovancore.Channel(loopback_path, numeric)
    assert repr(channel) == f"<tovancore.Channel {loopback_path!r} closed>"
    channel.open()
    assert repr(channel).endswith(" open>")
    assert repr(channel.input).startswith("<tovancore.InputStream limit=65536")
    assert repr(channel.output).startswith("<tovancore.OutputStream limit=65536")
    channel.term()
    assert repr(channel).endswith(" termed>")


def public_members(owner):
    for name, member in vars(owner).items():
        if not name.startswith("_") and (inspect.isfunction(member) or isinstance(member, property)):
            yield name, member


def test_every_public_call_has_a_docstring():
    undocumented = []
    for name in tovancore.__all__:
        item = getattr(tovancore, name)
        if not isinstance(item, str) and not (item.__doc__ or "").strip():
            undocumented.append(name)
        if inspect.isclass(item):
            for klass in item.__mro__:
                if klass.__module__.startswith("tovancore"):
                    undocumented += [f"{name}.{member_name}"
                                     for member_name, member in public_members(klass)
                                     if not (member.__doc__ or "").strip()]
    assert undocumented == []


def test_the_package_carries_its_types_and_the_stub_names_every_native_call():
    folder = os.path.dirname(tovancore.__file__)
    assert os.path.isfile(os.path.join(folder, "py.typed"))
    with open(os.path.join(folder, "_tovancore.pyi")) as stub:
        tree = ast.parse(stub.read())
    stubbed = {node.name: {item.name for item in node.body
                           if isinstance(item, (ast.FunctionDef, ast.AnnAssign)) or hasattr(item, "name")}
               for node in tree.body if isinstance(node, ast.ClassDef)}
    for class_name in ("Converter", "Channel", "InputStream", "OutputStream"):
        native = {name for name in dir(getattr(_tovancore, class_name))
                  if not name.startswith("_")}
        assert native <= stubbed[class_name], (class_name, native - stubbed[class_name])
