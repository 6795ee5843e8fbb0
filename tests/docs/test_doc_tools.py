"""The docs' runner (scripts/lib/doc-commands.py) and the devices page's maker
(scripts/lib/devices-page.py) on pages made here: what must fail does, and what is marked is
left out."""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lib"
ROOT = TOOLS.parents[1]


def run_runner(page_text, *extra, timeout=60):
    with tempfile.TemporaryDirectory() as folder:
        page = pathlib.Path(folder) / "page.md"
        page.write_text(textwrap.dedent(page_text))
        bin_dir = pathlib.Path(folder) / "bin"
        bin_dir.mkdir()
        done = subprocess.run(
            [sys.executable, str(TOOLS / "doc-commands.py"), str(page), "--bin", str(bin_dir),
             *extra], capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout + done.stderr


class Runner(unittest.TestCase):
    def test_blocks_share_a_scratch_folder_and_pass(self):
        code, output = run_runner("""\
            ```sh
            echo made > made.txt
            ```
            then
            ```bash
            grep -q made made.txt
            test "$(basename "$PWD")" = scratch
            ```
            """)
        self.assertEqual(code, 0, output)
        self.assertEqual(output.count(": passed"), 2, output)

    def test_a_failing_command_fails_the_page(self):
        cases = {
            "last command": "true\nfalse\n",
            "earlier command": "false\ntrue\n",
            "a pipeline's first part": "false | cat\n",
            "a missing program": "tovan-no-such-program --list\n",
        }
        for name, body in cases.items():
            with self.subTest(name):
                code, output = run_runner("```sh\n" + body + "```\n")
                self.assertEqual(code, 1, output)
                self.assertIn("FAILED", output)

    def test_a_block_that_hangs_fails_in_time_and_leaves_nothing_running(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = pathlib.Path(folder) / "still-running"
            started = time.monotonic()
            code, output = run_runner(f"""\
                ```sh
                (sleep 3; touch '{marker}') &
                sleep 600
                ```
                """, "--timeout", "1")
            self.assertEqual(code, 1, output)
            self.assertIn("did not end within 1.0 s", output)
            self.assertLess(time.monotonic() - started, 60)
            time.sleep(4)
            self.assertFalse(marker.exists(), "a process of the block outlived it")

    def test_a_runner_that_is_stopped_ends_the_block_it_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            page = pathlib.Path(folder) / "page.md"
            marker = pathlib.Path(folder) / "still-running"
            started = pathlib.Path(folder) / "started"
            page.write_text(f"```sh\n(sleep 3; touch '{marker}') &\ntouch '{started}'\nsleep 600\n```\n")
            runner = subprocess.Popen([sys.executable, str(TOOLS / "doc-commands.py"), str(page),
                                       "--bin", folder], stdout=subprocess.DEVNULL)
            deadline = time.monotonic() + 60
            while not started.exists() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(started.exists())
            runner.terminate()
            self.assertNotEqual(runner.wait(timeout=60), 0)
            time.sleep(4)
            self.assertFalse(marker.exists(), "a process of the block outlived the runner")

    def test_markers(self):
        cases = [
            # (name, marker line, extra arguments, exit code, text in the output)
            ("not run", "<!-- not run: needs a serial port -->", [], 0,
             "not run: needs a serial port"),
            ("a part the build lacks", "<!-- needs: zeromq -->", [], 0,
             "this build has no zeromq"),
            ("a part the build has", "<!-- needs: zeromq, sndfile -->",
             ["--has=zeromq", "--has=sndfile"], 1, "FAILED"),
            ("no reason", "<!-- not run -->", [], 1, "gives no reason"),
            ("an unknown part", "<!-- needs: radio -->", [], 1, "unknown part radio"),
        ]
        for name, marker, extra, expected, text in cases:
            with self.subTest(name):
                code, output = run_runner(marker + "\n```sh\nfalse\n```\n", *extra)
                self.assertEqual(code, expected, output)
                self.assertIn(text, output)

    def test_python_blocks_need_python(self):
        page = "```python\nimport sys\nsys.exit(3)\n```\n"
        code, output = run_runner(page)
        self.assertEqual(code, 0, output)
        self.assertIn("this build has no python", output)
        code, output = run_runner(page, "--has=python", "--python", sys.executable)
        self.assertEqual(code, 1, output)
        self.assertIn("exit status 3", output)

    def test_other_blocks_are_not_commands(self):
        code, output = run_runner("```cmake\nfalse\n```\n```\nfalse\n```\n```text\nfalse\n```\n")
        self.assertEqual(code, 0, output)
        self.assertNotIn("running", output)

    def test_an_excerpt_must_be_the_files_lines_in_order(self):
        source = "samples/minimal-host/minimal_host.cpp"
        cases = [
            # (name, block, exit code)
            ("lines in order", "#include <tovancore/tovancore.hpp>\n\n    channel.open({});\n"
             "channel.close();\n", 0),
            ("lines out of order", "channel.close();\nchannel.open({});\n", 1),
            ("a line changed", "channel.open({1});\n", 1),
        ]
        for name, block, expected in cases:
            with self.subTest(name):
                code, output = run_runner(f"<!-- excerpt of: {source} -->\n```cpp\n{block}```\n")
                self.assertEqual(code, expected, output)
        for path in ("no/such/file.cpp", "../../etc/passwd"):
            with self.subTest(path):
                code, output = run_runner(f"<!-- excerpt of: {path} -->\n```cpp\nx\n```\n")
                self.assertEqual(code, 1, output)
                self.assertIn("is no file of the project", output)

    def test_provided_files_are_in_the_scratch_folder(self):
        with tempfile.NamedTemporaryFile("w", suffix=".so") as module:
            module.write("module")
            module.flush()
            code, output = run_runner("```sh\ngrep -q module my_device.so\n```\n",
                                      f"--provide=my_device.so={module.name}")
        self.assertEqual(code, 0, output)


@unittest.skipUnless(os.environ.get("TOVAN_STREAM"), "needs the build's tovan-stream")
class DevicesPage(unittest.TestCase):
    def check(self, page):
        return subprocess.run(
            [sys.executable, str(TOOLS / "devices-page.py"), "--tool", os.environ["TOVAN_STREAM"],
             "--plugin-dir", os.environ["TOVAN_PLUGIN_DIR"],
             "--suffix", os.environ.get("TOVAN_MODULE_SUFFIX", ".so"), "--page", str(page),
             "--check"], capture_output=True, text=True, timeout=600)

    def test_a_page_that_differs_from_the_modules_fails(self):
        committed = (ROOT / "docs" / "devices.md").read_text()
        changes = {
            "a default": ("| `1000` | samples per second, both ways |",
                          "| `2000` | samples per second, both ways |"),
            "an option left out": ("| `Waveform` |", "| `Shape` |"),
            "a section of a device that is not shipped": ("## signal\n", "## gone\n\n## signal\n"),
        }
        with tempfile.TemporaryDirectory() as folder:
            page = pathlib.Path(folder) / "devices.md"
            page.write_text(committed)
            done = self.check(page)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            for name, (before, after) in changes.items():
                with self.subTest(name):
                    self.assertIn(before, committed)
                    page.write_text(committed.replace(before, after, 1))
                    done = self.check(page)
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    self.assertIn("tovan_devices_page", done.stdout)


if __name__ == "__main__":
    unittest.main()
