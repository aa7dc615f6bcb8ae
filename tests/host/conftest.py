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


def pytest_collection_modifyitems(config, items):
    """Tests marked current_host_only are skipped under the other hosts,
    which run the same code through the test the marker's reason names: on a
    small machine each host's copy of a slow example costs minutes."""
    for item in items:
        marker = item.get_closest_marker("current_host_only")
        host = getattr(item, "callspec", None) and item.callspec.params.get("host_version")
        if marker and host and host != "current":
            item.add_marker(pytest.mark.skip(reason=f"current host only: {marker.args[0]}"))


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


@pytest.fixture
def sim_workspace(zelt_workspace, tmp_path):
    """Makes initialised workspaces whose provider reaches a running
    hosthelper.Simulator as `account` (with an empty home directory):
    sim_workspace(sim, account) writes the provider block as provider.tf;
    sim_workspace(sim, account, files={"main.tf": ...}) writes those files
    instead, which then hold the provider block themselves."""
    def make(sim, account, files=None, name="ws"):
        home = tmp_path / f"{name}-home"
        home.mkdir()
        workspace = zelt_workspace(env=sim.account_env(account, home), name=name)
        for file_name, text in (files or {"provider.tf": hosthelper.PROVIDER_HEADER}).items():
            workspace.write(text, name=file_name)
        workspace.init()
        return workspace
    return make


@pytest.fixture
def sim(request, tmp_path):
    """zelt-sim, in proxy mode, started with the test module's FIXTURES."""
    with hosthelper.Simulator(tmp_path / "sim", fixtures=request.module.FIXTURES) as simulator:
        yield simulator


@pytest.fixture
def ws(request, sim, sim_workspace):
    """An initialised workspace whose provider reaches `sim` as the test
    module's ACCOUNT, with the provider block as provider.tf."""
    return sim_workspace(sim, request.module.ACCOUNT)
