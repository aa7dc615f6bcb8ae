"""The same commit makes the same release wherever it is checked out: a
second checkout of the same files in another directory, built in a tree of
its own (only the release, not the tests), gives byte-identical zips,
manifest and SHA256SUMS. Run with --provider-archive (the linux_amd64 zip
of the first tree, its dist directory beside it)."""

import filecmp
import os
import re
import shutil
import subprocess
from pathlib import Path

import hosthelper

ROOT = Path(__file__).resolve().parents[2]


def checkout_copy(target):
    """The files of this checkout (tracked ones and new ones not ignored),
    as they are, copied to `target`."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                            check=True, capture_output=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = ROOT / name
        if source.is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target / name)


def test_a_second_checkout_elsewhere_builds_the_same_release(tmp_path, provider_archive):
    first_dist = hosthelper.release_archive(provider_archive, "linux_amd64").parent
    cache = (first_dist.parent / "CMakeCache.txt").read_text()
    build_type = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.MULTILINE).group(1)
    compiler = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.MULTILINE).group(1)
    source = tmp_path / "another" / "checkout"
    tree = tmp_path / "another-tree"
    checkout_copy(source)

    jobs = str(min(4, len(os.sched_getaffinity(0))))
    subprocess.run(["cmake", "-S", source, "-B", tree, "-G", "Ninja", f"-DCMAKE_BUILD_TYPE={build_type}",
                    f"-DCMAKE_CXX_COMPILER={compiler}", "-DZELT_ARM64_SUITES=OFF", f"-DZELT_CROSS_JOBS={jobs}"],
                   check=True, capture_output=True)
    build = subprocess.run(["cmake", "--build", tree, "-j", jobs, "--target", "dist"], capture_output=True, text=True)
    assert build.returncode == 0, build.stdout[-5000:] + build.stderr[-5000:]

    names = sorted(p.name for p in first_dist.iterdir() if not p.name.endswith(".sig"))
    assert sorted(p.name for p in (tree / "dist").iterdir()) == names
    assert len([n for n in names if n.endswith(".zip")]) == 2, names
    different = [n for n in names if not filecmp.cmp(first_dist / n, tree / "dist" / n, shallow=False)]
    assert not different, f"built elsewhere, these differ: {different}"
