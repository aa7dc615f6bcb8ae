#!/usr/bin/env python3
"""The version is written once, in VERSION; what shows it to users must agree:
the binary's -version, the newest CHANGELOG entry and the version the provider
page tells users to require.

    version_test.py SOURCE_DIR PROVIDER_BINARY
"""

import re
import subprocess
import sys
from pathlib import Path


def main():
    source, binary = Path(sys.argv[1]), sys.argv[2]
    version = (source / "VERSION").read_text().strip()
    problems = []
    if not re.fullmatch(r"\d+\.\d+\.\d+(-[0-9A-Za-z.]+)?", version):
        problems.append(f"VERSION holds {version!r}, not a semantic version")
    shown = subprocess.run([binary, "-version"], capture_output=True, text=True).stdout
    if shown != f"terraform-provider-zelt {version}\n":
        problems.append(f"{binary} -version prints {shown!r}")
    newest = re.search(r"^## (\S+)", (source / "CHANGELOG.md").read_text(), re.MULTILINE)
    if not newest or newest.group(1) != version:
        problems.append(f"the newest CHANGELOG.md entry is {newest and newest.group(1)!r}")
    required = re.findall(r'version\s*=\s*"([^"]+)"', (source / "docs" / "index.md").read_text())
    if required != [version]:
        problems.append(f"docs/index.md requires versions {required}")
    for problem in problems:
        print(f"version {version}: {problem}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
