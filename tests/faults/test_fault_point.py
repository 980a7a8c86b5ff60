"""The tool fault_point: what it counts, and each way of disturbing a command."""

import json
import os
import signal
import subprocess
import time

import pytest

TOOL = os.environ["KOVA_FAULT_POINT"]
FILES = "cd {folder} && mkdir d && echo text > d/x && mv d/x d/y && rm d/y && rmdir d"


@pytest.fixture
def folder(tmp_path):
    return str(tmp_path)


def fault_point(folder, script, *options, **more):
    """Runs a shell script under the tool; returns (result, lines of the log)."""
    log = folder + ".log"
    result = subprocess.run([TOOL, "--log", log, "--root", folder, *options, "--", "/bin/sh", "-c",
                             script.format(folder=folder)],
                            capture_output=True, text=True, timeout=30, check=False, **more)
    return result, log_lines(folder)


def log_lines(folder):
    with open(folder + ".log", encoding="utf-8") as lines:
        return [json.loads(line) for line in lines]


def calls(lines, folder):
    return [(line["call"], line["program"], *[path.replace(folder, "") for path in line["paths"]])
            for line in lines if "call" in line]


def ended(process, seconds=10):
    """The process is gone, or will be once somebody asks how it ended."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{process}/stat", encoding="utf-8") as stat:
                if stat.read().rpartition(")")[2].split()[0] in "ZX":
                    return True
        except OSError:
            return True
    return False


WHOLE = [("mkdir", "mkdir", "/d"), ("openat", "sh", "/d/x"), ("write", "sh", "/d/x"),
         ("renameat2", "mv", "/d/x", "/d/y"), ("unlinkat", "rm", "/d/y"), ("rmdir", "rmdir", "/d")]


def test_calls_of_all_processes_are_listed_in_order(folder):
    result, lines = fault_point(folder, FILES, "--list")
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    assert calls(lines, folder) == WHOLE
    assert [line["point"] for line in lines[:-1]] == [1, 2, 3, 4, 5, 6]
    assert lines[-1] == {"points": 6, "status": 0}


def test_without_a_log_the_list_goes_to_standard_error(folder):
    result = subprocess.run([TOOL, "--root", folder, "--", "/bin/mkdir", folder + "/d"],
                            capture_output=True, text=True, check=True)
    assert [json.loads(line).get("call") for line in result.stderr.splitlines()] == ["mkdir", None]


def test_what_changes_no_file_does_not_count(folder):
    other = os.path.dirname(folder)
    script = ("cat /etc/passwd > /dev/null; echo text; : > " + other + "/elsewhere; ls {folder}; "
              "read word < /etc/passwd")
    result, lines = fault_point(folder, script)
    assert calls(lines, folder) == []
    assert result.stdout == "text\n"


@pytest.mark.parametrize("point, left", [(1, []), (2, ["d"]), (4, ["d", "d/x"]), (5, ["d", "d/y"])])
def test_kill_comes_before_the_call_and_takes_all_processes(folder, point, left):
    result, lines = fault_point(folder, FILES, "--kill", str(point))
    assert result.returncode == 128 + signal.SIGKILL
    assert calls(lines, folder) == WHOLE[:point]
    found = subprocess.run(["/usr/bin/find", folder, "-mindepth", "1", "-printf", "%P\n"],
                           capture_output=True, text=True, check=True).stdout.split()
    assert sorted(found) == left


def test_killed_command_leaves_no_process(folder):
    script = "sleep 1000 & echo $! > {folder}/child; : > {folder}/last"
    fault_point(folder, script, "--kill", "3")
    with open(folder + "/child", encoding="ascii") as child:
        assert ended(child.read().strip())
    assert not os.path.exists(folder + "/last")


@pytest.mark.parametrize("point, error, message", [
    (1, "ENOSPC", "No space left on device"), (4, "EIO", "Input/output error"),
    (5, "EACCES", "Permission denied")])
def test_one_call_fails_with_that_error_and_is_not_made(folder, point, error, message):
    result, lines = fault_point(folder, FILES, "--fail", str(point), error)
    assert message in result.stderr
    assert result.returncode == lines[-1]["status"] != 0
    assert calls(lines, folder) == WHOLE[:point]
    assert os.path.exists(folder + "/d") == (point > 1)


def test_only_the_one_call_fails(folder):
    script = "cd {folder}; mkdir a; mkdir b; mkdir c"
    result, _ = fault_point(folder, script, "--fail", "2", "EIO")
    assert result.returncode == 0
    assert sorted(os.listdir(folder)) == ["a", "c"]


def test_signal_is_sent_before_the_call(folder):
    script = "trap 'echo caught; exit 9' TERM; echo text > {folder}/a; : > {folder}/b"
    result, lines = fault_point(folder, script, "--signal", "2", "15")
    assert (result.returncode, result.stdout) == (9, "caught\n")
    assert os.listdir(folder) == ["a"]
    assert os.path.getsize(folder + "/a") == 5  # the call was made


def test_hold_stops_the_command_until_the_tool_goes_on(folder):
    argv = [TOOL, "--log", folder + ".log", "--root", folder, "--hold", "2", "--",
            "/bin/sh", "-c", f"mkdir {folder}/a; mkdir {folder}/b"]
    with subprocess.Popen(argv) as tool:
        _, status = os.waitpid(tool.pid, os.WUNTRACED)
        assert os.WIFSTOPPED(status)
        assert os.listdir(folder) == ["a"]
        tool.send_signal(signal.SIGCONT)
        assert tool.wait(10) == 0
    assert sorted(os.listdir(folder)) == ["a", "b"]


def test_descriptors_and_relative_names_are_known_by_their_paths(folder):
    script = """
import os
at = os.open("{folder}", os.O_DIRECTORY)
file = os.open("x", os.O_WRONLY | os.O_CREAT, 0o600, dir_fd=at)
os.fchmod(file, 0o640)
os.fsync(file)
os.link("x", "y", src_dir_fd=at, dst_dir_fd=at)
os.fsync(at)
nameless = os.open("{folder}", os.O_TMPFILE | os.O_WRONLY, 0o600)
os.write(nameless, b"text")
""".format(folder=folder)
    _, lines = fault_point(folder, "exec /usr/bin/python3 -c '" + script.replace("'", '"') + "'")
    found = calls(lines, folder)
    assert [(name, *paths) for name, _, *paths in found[:-1]] == [
        ("openat", "/x"), ("fchmod", "/x"), ("fsync", "/x"), ("linkat", "/x", "/y"), ("fsync", ""),
        ("openat", "")]
    assert found[-1][0] == "write"


@pytest.mark.parametrize("umask, exposed", [("022", True), ("040", True), ("077", False)])
@pytest.mark.parametrize("text", ["-----BEGIN PRIVATE KEY-----",
                                  '{{\\"kty\\":\\"RSA\\",\\"d\\":\\"x\\"}}'])
def test_key_that_others_can_read_is_seen(folder, umask, exposed, text):
    for part in (folder, os.path.dirname(folder), os.path.dirname(os.path.dirname(folder))):
        os.chmod(part, 0o755)
    script = f'umask {umask}; echo "{text}" > {{folder}}/key; chmod 600 {{folder}}/key; true'
    _, lines = fault_point(folder, script)
    assert [line["exposed"] for line in lines if "exposed" in line][:1] == (
        [folder + "/key"] if exposed else [])


def test_readable_text_and_hidden_folders_are_no_exposed_keys(folder):
    script = ("echo certificate > {folder}/cert; mkdir -m 700 {folder}/d; "
              "echo '-----BEGIN PRIVATE KEY-----' > {folder}/d/key; true")
    _, lines = fault_point(folder, script)
    assert [line for line in lines if "exposed" in line] == []


def test_status_is_the_commands(folder):
    assert fault_point(folder, "exit 7")[0].returncode == 7
    assert fault_point(folder, "kill -TERM $$")[0].returncode == 128 + signal.SIGTERM
    missing = subprocess.run([TOOL, "--log", "/dev/null", "--", "/nowhere"], check=False)
    assert missing.returncode == 127


@pytest.mark.parametrize("options", [[], ["--kill"], ["--kill", "0", "--", "true"],
                                     ["--fail", "1", "EFOO", "--", "true"],
                                     ["--fail", "1", "--", "true"], ["--frob", "--", "true"],
                                     ["--list", "--"]])
def test_wrong_arguments_are_refused(options):
    result = subprocess.run([TOOL, *options], capture_output=True, text=True, check=False)
    assert result.returncode == 2
    assert result.stderr.startswith("usage: fault_point")
