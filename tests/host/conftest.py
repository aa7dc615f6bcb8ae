import pytest

import hosthelper


def pytest_addoption(parser):
    parser.addoption("--host", action="append", choices=hosthelper.HOST_VERSIONS,
                     help="host version to run (default: all)")


def pytest_generate_tests(metafunc):
    if "host_version" in metafunc.fixturenames:
        versions = metafunc.config.getoption("host") or list(hosthelper.HOST_VERSIONS)
        metafunc.parametrize("host_version", versions)
