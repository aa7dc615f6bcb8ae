"""The same commit makes the same release wherever it is checked out: a
second checkout of the same files in another directory, built in a tree of
its own (only the linux_amd64 release, not the tests), gives a
byte-identical zip and manifest and the same SHA256SUMS lines for them. Run
with --provider-archive (the linux_amd64 zip of the first tree, its dist
directory beside it).

The second tree leaves linux_arm64 out: its cross build would double the
test's time on a small machine, and it takes the same flags that make the
amd64 binary independent of the checkout's path (cmake/Release.cmake)."""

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
                    f"-DCMAKE_CXX_COMPILER={compiler}", "-DZELT_ARM64=OFF"],
                   check=True, capture_output=True)
    build = subprocess.run(["cmake", "--build", tree, "-j", jobs, "--target", "dist"], capture_output=True, text=True)
    assert build.returncode == 0, build.stdout[-5000:] + build.stderr[-5000:]

    second_dist = tree / "dist"
    zips = sorted(p.name for p in second_dist.glob("*.zip"))
    assert zips == [hosthelper.release_archive(provider_archive, "linux_amd64").name], zips
    compared = zips + [p.name for p in second_dist.glob("*_manifest.json")]
    assert len(compared) == 2, compared
    different = [n for n in compared if not filecmp.cmp(first_dist / n, second_dist / n, shallow=False)]
    assert not different, f"built elsewhere, these differ: {different}"

    def sums(dist):
        (listing,) = dist.glob("*_SHA256SUMS")
        return {line.split()[1]: line for line in listing.read_text().splitlines()}
    first_sums, second_sums = sums(first_dist), sums(second_dist)
    assert set(second_sums) == set(compared), second_sums
    assert {n: first_sums.get(n) for n in compared} == second_sums
