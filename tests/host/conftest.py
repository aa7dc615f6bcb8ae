import pytest

import hosthelper


def pytest_addoption(parser):
    parser.addoption("--host", action="append", choices=hosthelper.HOST_VERSIONS,
                     help="host version to run (default: all)")


def pytest_generate_tests(metafunc):
    if "host_version" in metafunc.fixturenames:
        versions = metafunc.config.getoption("host") or list(hosthelper.HOST_VERSIONS)
        metafunc.parametrize("host_version", versions)


@pytest.fixture
def zelt_workspace(tmp_path, host_version):
    """Makes workspaces for the real provider under the host version being
    tested: zelt_workspace(env=sim.proxy_env(), name="ws")."""
    def make(env=None, log_level=None, name="ws"):
        return hosthelper.Workspace(tmp_path / name, host_version,
                                    {"zelt/zelt": hosthelper.provider_binary("zelt/zelt")},
                                    env=env, log_level=log_level)
    return make
