import pytest

import hosthelper


def pytest_addoption(parser):
    parser.addoption("--host", action="append", choices=hosthelper.HOST_VERSIONS,
                     help="host version to run (default: all)")
    parser.addoption("--provider-archive", help="install the real provider from this release zip instead of the "
                     "built binary, as a host installs a published provider")


def pytest_generate_tests(metafunc):
    if "host_version" in metafunc.fixturenames:
        versions = metafunc.config.getoption("host") or list(hosthelper.HOST_VERSIONS)
        metafunc.parametrize("host_version", versions)


@pytest.fixture
def provider_archive(request):
    """The release zip given with --provider-archive, or None."""
    return request.config.getoption("provider_archive")


@pytest.fixture
def zelt_workspace(tmp_path, host_version, provider_archive):
    """Makes workspaces for the real provider under the host version being
    tested: zelt_workspace(env=sim.proxy_env(), name="ws"). With
    --provider-archive the provider comes from that release archive."""
    package = provider_archive or hosthelper.provider_binary("zelt/zelt")

    def make(env=None, log_level=None, name="ws"):
        return hosthelper.Workspace(tmp_path / name, host_version, {"zelt/zelt": package},
                                    env=env, log_level=log_level)
    return make
